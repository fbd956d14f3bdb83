// console: a console line that holds a text.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "sim/core/trace_writer.h"
#include "sim/core/utf8.h"
#include "sim/scenario/edit_distance.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

struct ConsoleKind {
  using Models = std::tuple<ConsoleExpect>;
  static constexpr Timing kTiming = Timing::kEvent;
  static inline const ExpectationWords kWords{
      "console", "a console expectation", {}, "", {"`console: TEXT`"},
      {"{console: \"sending GAME_START event to follower\\x0d\", before: 1 s}", "{console: \"GAME_END\"}"}};

  static ConsoleExpect Parse(const YAML::Node& node) {
    using namespace reading;
    const std::string& text = Scalar(node["console"], "the text of a console line").Scalar();
    if (text.empty()) Refuse(node["console"], "expected some text to look for");
    // Matched against the console's bytes taken as code points (byte 0xE9 is U+00E9), so
    // a text that is not UTF-8 could never match.
    if (const size_t bad = FirstNonUtf8(text); bad != std::string::npos) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[bad])));
      Refuse(node["console"], std::string("a console text is UTF-8 text; byte ") + byte +
                                  " starts no character (write a console byte as \\xNN in a double-quoted string)");
    }
    return ConsoleExpect{text};
  }

  static std::string Write(const ConsoleExpect& console) { return "console: " + writing::Quoted(console.text); }

  static std::string Expected(const ConsoleExpect& console) {
    return "console line containing " + trace::JsonQuoted(console.text);
  }

  using Record = trace::Console;
  static bool Matches(const ConsoleExpect& console, const trace::Console& line) {
    return line.text.find(console.text) != std::string::npos;
  }
  static std::string Show(const trace::Console& line) { return " " + trace::JsonQuoted(line.text); }

  // No line held the text anywhere: the line most like it, by the fewest edits that put
  // the text inside the line; of equals, the one nearest the window, then the earlier.
  // Lines repeat, so each distinct one is measured once, and the work is capped (text and
  // lines cut, a budget of table cells) so that a long run reports quickly: the lines first
  // seen after the budget is spent are not measured. Only the best line so far is kept; of
  // the others, a hash and their edits. That is exact: a line seen again can only become
  // the best with an occurrence that beats the best one, as a line once worse than the
  // best stays worse.
  class Nearby {
   public:
    Nearby(const ConsoleExpect& console, const Window& when)
        : pattern_(std::string_view(console.text).substr(0, kTextCap)), when_(when) {}

    void Add(const trace::Console& line, Cycles time, uint64_t ns, uint64_t seq) {
      const std::string& text = line.text;
      const uint64_t distance = ns < when_.from_ns ? when_.from_ns - ns : ns > when_.to_ns ? ns - when_.to_ns : 0;
      if (best_ && text == best_->text) {
        if (distance < best_->distance) best_->time = time, best_->seq = seq, best_->distance = distance;
        return;
      }
      const size_t hash = std::hash<std::string_view>{}(text);
      size_t edits = 0;
      if (const auto measured = measured_.find(hash); measured != measured_.end()) {
        edits = measured->second;
      } else {
        const std::string_view cut = std::string_view(text).substr(0, kLineCap);
        const size_t cells = (pattern_.size() + 1) * (cut.size() + 1);
        if (cells_ + cells > kCellBudget) return;
        cells_ += cells;
        edits = SubstringEditDistance(pattern_, cut);
        measured_.emplace(hash, edits);
      }
      if (!best_ || edits < best_->edits ||
          (edits == best_->edits && (distance < best_->distance || (distance == best_->distance && seq < best_->seq)))) {
        best_ = BestLine{text, time, seq, distance, edits};
      }
    }

    std::string Note(const Miss& miss) const {
      if (miss.nearest_same != nullptr || miss.nearest_kind == nullptr || !best_) return "";
      const size_t edits = best_->edits;
      const std::string count = std::to_string(edits) + (edits == 1 ? " edit)" : " edits)");
      if (best_->seq != miss.nearest_kind->seq) {
        return "; most like it: " + miss.show(KeptRecord{{best_->time, trace::Console{best_->text}}, best_->seq}) + " (" + count;
      }
      return " (also the most like it, " + count;
    }

    size_t kept_lines() const { return best_ ? 1 : 0; }

   private:
    static constexpr size_t kTextCap = 256, kLineCap = 1024, kCellBudget = 16'000'000;
    struct BestLine {
      std::string text;
      Cycles time;  // of its occurrence nearest the window
      uint64_t seq;
      uint64_t distance;
      size_t edits;
    };
    std::string pattern_;
    Window when_;
    std::optional<BestLine> best_;
    std::unordered_map<size_t, size_t> measured_;  // each line measured, by hash: its edits
    size_t cells_ = 0;
  };

 private:
  // The first byte of `text` that starts no well-formed UTF-8 character, or npos.
  static size_t FirstNonUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      const size_t length = Utf8Length(text, i);
      if (length == 0) return i;
      i += length;
    }
    return std::string::npos;
  }
};

}  // namespace sim::scenario::kinds
