// console: a console line that holds a text.
#pragma once

#include <cstdio>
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

  // No line held the text anywhere: the line most like it.
  static std::string MissNote(const ConsoleExpect& console, const Miss& miss) {
    if (miss.nearest_same != nullptr || miss.nearest_kind == nullptr) return "";
    const SimilarLine similar = MostSimilarLine(console.text, miss.records, miss.clocks, miss.when);
    if (similar.record != nullptr && similar.record != miss.nearest_kind) {
      return "; most like it: " + miss.show(*similar.record) + " (" + std::to_string(similar.edits) +
             (similar.edits == 1 ? " edit)" : " edits)");
    }
    if (similar.record != nullptr) {
      return " (also the most like it, " + std::to_string(similar.edits) + (similar.edits == 1 ? " edit)" : " edits)");
    }
    return "";
  }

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

  // Console lines compared with a text, by the fewest edits that put the text inside the
  // line. Lines repeat, so each distinct one is measured once, and the work is capped
  // (text and lines cut, a budget of table cells) so that a long run reports quickly: the
  // lines first seen after the budget is spent are not measured.
  struct SimilarLine {
    const TraceRecord* record = nullptr;  // of the best line, the one nearest the window
    size_t edits = 0;
  };

  static SimilarLine MostSimilarLine(const std::string& wanted, const std::vector<TraceRecord>& records,
                                     const ClockTree& clocks, const Window& when) {
    constexpr size_t kTextCap = 256, kLineCap = 1024, kCellBudget = 16'000'000;
    const std::string_view pattern = std::string_view(wanted).substr(0, kTextCap);
    struct Measured {
      const TraceRecord* record;  // the one nearest the window
      uint64_t distance;
      size_t edits;
    };
    std::unordered_map<std::string_view, Measured> lines;
    size_t cells = 0;
    for (const TraceRecord& record : records) {
      const auto* console = record.As<trace::Console>();
      if (console == nullptr) continue;
      const uint64_t ns = clocks.Nanoseconds(record.time);
      const uint64_t distance = ns < when.from_ns ? when.from_ns - ns : ns > when.to_ns ? ns - when.to_ns : 0;
      if (const auto seen = lines.find(console->text); seen != lines.end()) {
        if (distance < seen->second.distance) seen->second.record = &record, seen->second.distance = distance;
        continue;
      }
      const std::string_view cut = std::string_view(console->text).substr(0, kLineCap);
      if (cells + (pattern.size() + 1) * (cut.size() + 1) > kCellBudget) continue;
      cells += (pattern.size() + 1) * (cut.size() + 1);
      lines.emplace(console->text, Measured{&record, distance, SubstringEditDistance(pattern, cut)});
    }
    const Measured* best = nullptr;
    for (const auto& [text, line] : lines) {
      // Of equals, the one nearest the window, then the earlier.
      if (best == nullptr || line.edits < best->edits ||
          (line.edits == best->edits && (line.distance < best->distance ||
                                         (line.distance == best->distance && line.record < best->record)))) {
        best = &line;
      }
    }
    return best == nullptr ? SimilarLine{} : SimilarLine{best->record, best->edits};
  }
};

}  // namespace sim::scenario::kinds
