#include "sim/scenario/expectations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <array>
#include <memory>
#include <functional>

#include "sim/core/duration.h"
#include "sim/core/trace_writer.h"
#include "sim/scenario/edit_distance.h"

namespace sim::scenario {
namespace {

std::string Seconds(uint64_t ns) { return FormatSeconds(ns); }

std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string WindowText(const Window& when) {
  if (when.at) return "at " + Seconds(when.from_ns);
  if (when.to_ns == UINT64_MAX) return when.from_ns == 0 ? "at any time" : "after " + Seconds(when.from_ns);
  if (when.from_ns == 0) return "before " + Seconds(when.to_ns);
  return "within [" + Seconds(when.from_ns) + ", " + Seconds(when.to_ns) + "]";
}

// What one record says, for messages.
std::string Show(const TraceRecord& record, uint64_t ns) {
  std::string text = record.kind();
  if (const auto* spi = record.As<trace::Spi>()) {
    text += " mosi " + Hex(spi->mosi) + " miso " + Hex(spi->miso);
  } else if (const auto* console = record.As<trace::Console>()) {
    text += " " + trace::JsonQuoted(console->text);
  } else if (const auto* servo = record.As<trace::Servo>()) {
    char width[32];
    std::snprintf(width, sizeof width, "%.1f", servo->width_us);
    text += " " + std::to_string(servo->channel) + " width " + width + " us";
  } else if (const auto* reset = record.As<trace::Reset>()) {
    text += " (" + reset->cause + ")";
  }
  return text + " at " + Seconds(ns);
}

struct EventMatcher {
  const char* kind;
  bool (*of_kind)(const TraceRecord&);
  std::function<bool(const TraceRecord&)> exact;  // the expected event, given a record of the kind
  std::string expected;
};

template <class Kind>
bool OfKind(const TraceRecord& record) {
  return record.Is<Kind>();
}

EventMatcher MatcherOf(const Expectation& expectation) {
  if (const auto* spi = std::get_if<SpiExpect>(&expectation.what)) {
    std::string expected = "spi";
    if (spi->mosi) expected += " mosi " + Hex(*spi->mosi);
    if (spi->miso) expected += " miso " + Hex(*spi->miso);
    return {"spi", OfKind<trace::Spi>,
            [spi](const TraceRecord& r) {
              const auto& transfer = std::get<trace::Spi>(r.event);
              return (!spi->mosi || transfer.mosi == *spi->mosi) && (!spi->miso || transfer.miso == *spi->miso);
            },
            expected};
  }
  if (const auto* console = std::get_if<ConsoleExpect>(&expectation.what)) {
    return {"console", OfKind<trace::Console>,
            [console](const TraceRecord& r) {
              return std::get<trace::Console>(r.event).text.find(console->text) != std::string::npos;
            },
            "console line containing " + trace::JsonQuoted(console->text)};
  }
  if (const auto* servo = std::get_if<ServoExpect>(&expectation.what)) {
    char text[64];
    std::snprintf(text, sizeof text, "servo %d width %.1f us", servo->channel, servo->width_us);
    return {"servo", OfKind<trace::Servo>,
            [servo](const TraceRecord& r) {
              const auto& seen = std::get<trace::Servo>(r.event);
              return seen.channel == servo->channel && std::fabs(seen.width_us - servo->width_us) < 0.5;
            },
            text};
  }
  return {"reset", OfKind<trace::Reset>, [](const TraceRecord&) { return true; }, "a processor reset"};
}

const char* ColourName(EyeColour colour) {
  return colour == EyeColour::kRed ? "red" : colour == EyeColour::kBlue ? "blue" : "off";
}


// A record kept for the report, with its place among all the records.
struct Kept {
  TraceRecord record;
  uint64_t seq;
};

// Console lines compared with a text, by the fewest edits that put the text inside the
// line; of equals, the one nearest the window, then the earlier. Lines repeat, so each
// distinct one is measured once, and the work is capped (text and lines cut, a budget of
// table cells) so that a long run reports quickly: the lines first seen after the budget
// is spent are not measured. Only the best line so far is kept; of the others, a hash and
// their edits. That is exact: a line seen again can only become the best with an
// occurrence that beats the best one, as a line once worse than the best stays worse.
class SimilarLines {
 public:
  SimilarLines(const std::string& wanted, const Window& when)
      : pattern_(std::string_view(wanted).substr(0, kTextCap)), when_(when) {}

  void Add(const std::string& text, Cycles time, uint64_t ns, uint64_t seq) {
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

  std::optional<Kept> Best(size_t& edits) const {
    if (!best_) return std::nullopt;
    edits = best_->edits;
    return Kept{{best_->time, trace::Console{best_->text}}, best_->seq};
  }
  size_t kept() const { return best_ ? 1 : 0; }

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

// The transfers inside the window, by byte (the one the expectation looks at: sent, or
// answered): "0xFF x12 (first at 1.000 s), 0x01 x1 (first at 1.050 s)".
class BytesInWindow {
 public:
  BytesInWindow(const SpiExpect& expect, const Window& when) : sent_(expect.mosi.has_value()), when_(when) {}

  void Add(const trace::Spi& spi, uint64_t ns) {
    if (ns < when_.from_ns || ns > when_.to_ns) return;
    ++transfers_;
    const unsigned byte = sent_ ? spi.mosi : spi.miso;
    auto it = std::find_if(bytes_.begin(), bytes_.end(), [&](const Tally& t) { return t.byte == byte; });
    if (it == bytes_.end()) bytes_.push_back({byte, 1, ns});
    else ++it->count;
  }

  std::string Text() const {
    std::string text = std::string("bytes ") + (sent_ ? "sent" : "answered") + " inside the window: ";
    if (transfers_ == 0) return text + "none";
    text += std::to_string(transfers_) + (transfers_ == 1 ? " transfer" : " transfers");
    for (size_t i = 0; i < bytes_.size(); ++i) {
      text += (i == 0 ? ": " : ", ") + Hex(bytes_[i].byte) + " x" + std::to_string(bytes_[i].count) + " (first at " +
              Seconds(bytes_[i].first_ns) + ")";
    }
    return text;
  }

 private:
  struct Tally {
    unsigned byte;
    size_t count;
    uint64_t first_ns;
  };
  bool sent_;
  Window when_;
  std::vector<Tally> bytes_;  // at most one per byte value
  size_t transfers_ = 0;
};

}  // namespace

// What one expectation keeps of the run.
class ExpectationChecker::Watch {
 public:
  virtual ~Watch() = default;
  virtual void Add(const TraceRecord& record, uint64_t ns, uint64_t seq) = 0;
  virtual Outcome Decide(bool complete, uint64_t end_ns) const = 0;
  virtual size_t kept_lines() const { return 0; }
};

namespace {

using Watch = ExpectationChecker::Watch;

Verdict VerdictOf(bool passed) { return passed ? Verdict::kPassed : Verdict::kFailed; }

std::string Unreached(uint64_t end_ns) { return "the run stopped at " + Seconds(end_ns) + ", before that moment"; }

// The eyes at a moment, from the led records before it.
class EyesAt : public Watch {
 public:
  EyesAt(const Expectation& expectation, const LedExpect& led, const ClockTree& clocks)
      : expectation_(expectation), led_(led), clocks_(clocks), when_(clocks.FromNanoseconds(expectation.when.from_ns)) {}

  void Add(const TraceRecord& record, uint64_t, uint64_t) override {
    if (past_) return;
    if (record.time > when_) {
      past_ = true;
      return;
    }
    const auto* led = record.As<trace::Led>();
    if (led == nullptr) return;
    const EyeColour colour = led->red && !led->blue ? EyeColour::kRed : led->blue && !led->red ? EyeColour::kBlue : EyeColour::kOff;
    if (colour != colour_) colour_ = colour, since_ = record.time;
  }

  Outcome Decide(bool complete, uint64_t end_ns) const override {
    const Window& when = expectation_.when;
    Outcome outcome{&expectation_, Verdict::kFailed, std::string("eyes ") + ColourName(led_.colour) + " " + WindowText(when), ""};
    const bool unreached = !complete && when.from_ns > end_ns;
    outcome.verdict = unreached ? Verdict::kUndecided : VerdictOf(colour_ == led_.colour);
    outcome.observed = unreached ? Unreached(end_ns)
                                 : std::string("eyes ") + ColourName(colour_) + " at " + Seconds(when.from_ns) +
                                       (since_ ? " (since " + Seconds(clocks_.Nanoseconds(*since_)) + ")" : " (since power-on)");
    if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = when.from_ns;
    return outcome;
  }

 private:
  const Expectation& expectation_;
  LedExpect led_;
  const ClockTree& clocks_;
  Cycles when_;
  bool past_ = false;  // a record after the moment came: the rest cannot change it
  EyeColour colour_ = EyeColour::kOff;
  std::optional<Cycles> since_;  // the led record that set it; none: off from power-on
};

// The width a servo received last before a moment.
class ServoAt : public Watch {
 public:
  ServoAt(const Expectation& expectation, const ServoExpect& servo) : expectation_(expectation), servo_(servo) {}

  void Add(const TraceRecord& record, uint64_t ns, uint64_t) override {
    if (past_) return;
    if (ns > expectation_.when.from_ns) {
      past_ = true;
      return;
    }
    const auto* servo = record.As<trace::Servo>();
    if (servo != nullptr && servo->channel == servo_.channel) {
      width_ = servo->width_us;
      measured_ns_ = ns;
    }
  }

  Outcome Decide(bool complete, uint64_t end_ns) const override {
    const Window& when = expectation_.when;
    char text[96];
    std::snprintf(text, sizeof text, "servo %d width %.1f us", servo_.channel, servo_.width_us);
    Outcome outcome{&expectation_, Verdict::kFailed, std::string(text) + " " + WindowText(when), ""};
    const bool unreached = !complete && when.from_ns > end_ns;
    outcome.verdict = unreached ? Verdict::kUndecided : VerdictOf(width_ && std::fabs(*width_ - servo_.width_us) < 0.5);
    if (width_) std::snprintf(text, sizeof text, "servo %d width %.1f us", servo_.channel, *width_);
    outcome.observed = unreached ? Unreached(end_ns)
                       : width_  ? std::string(text) + " (reported at " + Seconds(measured_ns_) + ")"
                                 : "no pulse on that servo yet";
    if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = when.from_ns;
    return outcome;
  }

 private:
  const Expectation& expectation_;
  ServoExpect servo_;
  bool past_ = false;
  std::optional<double> width_;
  uint64_t measured_ns_ = 0;
};

// An event that must happen exactly `count` times in its window. Once there are more,
// it has failed; with as many or fewer, only a run that went through the window decides.
class EventCount : public Watch {
 public:
  EventCount(const Expectation& expectation, EventMatcher matcher) : expectation_(expectation), matcher_(std::move(matcher)) {}

  void Add(const TraceRecord& record, uint64_t ns, uint64_t) override {
    const Window& when = expectation_.when;
    if (!matcher_.of_kind(record) || ns < when.from_ns || ns > when.to_ns || !matcher_.exact(record)) return;
    if (seen_ < kShown) first_[seen_] = ns;
    ++seen_;
    last_ns_ = ns;
  }

  Outcome Decide(bool complete, uint64_t end_ns) const override {
    const Window& when = expectation_.when;
    const uint32_t wanted = *expectation_.count;
    Outcome outcome{&expectation_, Verdict::kFailed, "", ""};
    outcome.expected = matcher_.expected + " " + std::to_string(wanted) + (wanted == 1 ? " time " : " times ") +
                       WindowText(when);
    const bool open = !complete && when.to_ns > end_ns;
    if (seen_ > wanted) {
      outcome.verdict = Verdict::kFailed;
    } else if (open) {
      outcome.verdict = Verdict::kUndecided;
    } else {
      outcome.verdict = seen_ == wanted ? Verdict::kPassed : Verdict::kFailed;
    }
    std::string seen = std::to_string(seen_) + (seen_ == 1 ? " time" : " times");
    for (size_t i = 0; i < seen_ && i < kShown; ++i) seen += (i == 0 ? ": at " : ", ") + Seconds(first_[i]);
    if (seen_ > kShown) seen += ", ...";
    if (open && seen_ <= wanted) seen += " (the run stopped at " + Seconds(end_ns) + ")";
    outcome.observed = seen;
    if (outcome.verdict == Verdict::kPassed && seen_ > 0) outcome.satisfied_ns = last_ns_;
    return outcome;
  }

 private:
  static constexpr size_t kShown = 8;
  const Expectation& expectation_;
  EventMatcher matcher_;
  uint64_t seen_ = 0;
  std::array<uint64_t, kShown> first_{};
  uint64_t last_ns_ = 0;
};

// An event in a window (or, with never, none): the first one in it decides; without one,
// what came nearest is reported.
class Event : public Watch {
 public:
  Event(const Expectation& expectation, EventMatcher matcher, const ClockTree& clocks)
      : expectation_(expectation), matcher_(std::move(matcher)), clocks_(clocks) {
    if (const auto* console = std::get_if<ConsoleExpect>(&expectation.what)) similar_.emplace(console->text, expectation.when);
    if (const auto* spi = std::get_if<SpiExpect>(&expectation.what)) bytes_.emplace(*spi, expectation.when);
  }

  void Add(const TraceRecord& record, uint64_t ns, uint64_t seq) override {
    if (hit_ || !matcher_.of_kind(record)) return;
    const Window& when = expectation_.when;
    const uint64_t distance = ns < when.from_ns ? when.from_ns - ns : ns > when.to_ns ? ns - when.to_ns : 0;
    const bool matches = matcher_.exact(record);
    if (matches && distance == 0) {
      hit_ = Kept{record, seq};
      similar_.reset();  // a hit decides: what came near it no longer matters
      bytes_.reset();
      return;
    }
    if (matches && ns < when.from_ns) same_before_ = Kept{record, seq};
    if (matches && ns > when.to_ns && !same_after_) same_after_ = Kept{record, seq};
    if (matches && distance < same_distance_) {
      same_distance_ = distance;
      nearest_same_ = Kept{record, seq};
    }
    if (distance < kind_distance_) {
      kind_distance_ = distance;
      nearest_kind_ = Kept{record, seq};
    }
    if (similar_) similar_->Add(std::get<trace::Console>(record.event).text, record.time, ns, seq);
    if (bytes_) bytes_->Add(std::get<trace::Spi>(record.event), ns);
  }

  Outcome Decide(bool complete, uint64_t end_ns) const override {
    const Window& when = expectation_.when;
    Outcome outcome{&expectation_, Verdict::kFailed, "", ""};
    std::string what = matcher_.expected;
    if (expectation_.never) what = "no " + (what.starts_with("a ") ? what.substr(2) : what);
    outcome.expected = what + " " + WindowText(when);
    // A hit decides either way; no hit yet decides only once the window has been run through.
    const bool undecided = !hit_ && !complete && when.to_ns > end_ns;
    outcome.verdict = undecided ? Verdict::kUndecided : VerdictOf(expectation_.never ? !hit_ : hit_.has_value());
    auto show = [&](const Kept& kept) { return Show(kept.record, clocks_.Nanoseconds(kept.record.time)); };
    if (hit_) {
      outcome.observed = show(*hit_);
      if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = clocks_.Nanoseconds(hit_->record.time);
    } else if (undecided) {
      outcome.observed = "not seen before the run stopped at " + Seconds(end_ns);
    } else if (nearest_same_) {
      // The same event on both sides of the window, nearest first.
      const bool before = same_before_ && same_before_->seq == nearest_same_->seq;
      const std::optional<Kept>& other = before ? same_after_ : same_before_;
      outcome.observed = "nearest: " + show(*nearest_same_) + (other ? "; then " + show(*other) : "");
    } else if (nearest_kind_) {
      outcome.observed = "never; nearest " + std::string(matcher_.kind) + ": " + show(*nearest_kind_);
      size_t edits = 0;
      if (const std::optional<Kept> line = similar_ ? similar_->Best(edits) : std::nullopt; line && line->seq != nearest_kind_->seq) {
        outcome.observed += "; most like it: " + show(*line) + " (" + std::to_string(edits) + (edits == 1 ? " edit)" : " edits)");
      } else if (line) {
        outcome.observed += " (also the most like it, " + std::to_string(edits) + (edits == 1 ? " edit)" : " edits)");
      }
    } else {
      outcome.observed = std::string("no ") + matcher_.kind + " event at all";
    }
    if (bytes_ && !hit_ && !undecided && !expectation_.never && nearest_kind_) outcome.observed += "; " + bytes_->Text();
    return outcome;
  }

  size_t kept_lines() const override { return similar_ ? similar_->kept() : 0; }

 private:
  const Expectation& expectation_;
  EventMatcher matcher_;
  const ClockTree& clocks_;
  std::optional<Kept> hit_;
  std::optional<Kept> nearest_same_;  // the expected event, outside the window
  std::optional<Kept> same_before_;   // the last one before the window
  std::optional<Kept> same_after_;    // the first one after it
  std::optional<Kept> nearest_kind_;  // any event of that kind, in or near the window
  uint64_t same_distance_ = std::numeric_limits<uint64_t>::max();
  uint64_t kind_distance_ = std::numeric_limits<uint64_t>::max();
  std::optional<SimilarLines> similar_;  // for a console line
  std::optional<BytesInWindow> bytes_;   // for a transfer
};

std::unique_ptr<Watch> WatchOf(const Expectation& expectation, const ClockTree& clocks) {
  if (const auto* led = std::get_if<LedExpect>(&expectation.what)) return std::make_unique<EyesAt>(expectation, *led, clocks);
  const auto* servo = std::get_if<ServoExpect>(&expectation.what);
  if (servo != nullptr && expectation.when.at) return std::make_unique<ServoAt>(expectation, *servo);
  if (expectation.count) return std::make_unique<EventCount>(expectation, MatcherOf(expectation));
  return std::make_unique<Event>(expectation, MatcherOf(expectation), clocks);
}

}  // namespace

ExpectationChecker::ExpectationChecker(const Scenario& scenario, const ClockTree& clocks) : scenario_(scenario), clocks_(clocks) {
  for (const Expectation& expectation : scenario.expectations) watches_.push_back(WatchOf(expectation, clocks));
}

ExpectationChecker::~ExpectationChecker() = default;

void ExpectationChecker::Add(const TraceRecord& record) {
  const uint64_t ns = clocks_.Nanoseconds(record.time);
  for (const auto& watch : watches_) watch->Add(record, ns, seq_);
  ++seq_;
}

std::vector<Outcome> ExpectationChecker::Outcomes(uint64_t end_ns) const {
  const bool complete = end_ns >= scenario_.duration_ns;
  std::vector<Outcome> outcomes;
  for (const auto& watch : watches_) outcomes.push_back(watch->Decide(complete, end_ns));
  return outcomes;
}

size_t ExpectationChecker::kept_lines() const {
  size_t lines = 0;
  for (const auto& watch : watches_) lines += watch->kept_lines();
  return lines;
}

std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks, uint64_t end_ns) {
  ExpectationChecker checker(scenario, clocks);
  for (const TraceRecord& record : records) checker.Add(record);
  return checker.Outcomes(end_ns);
}

}  // namespace sim::scenario
