/*
 * Judges a finished or cut-short run by turning the expectations of a scenario into one outcome
 * apiece, in scenario order, with a verdict and texts of what was expected and seen.
 * CheckExpectations takes one of three paths: a state at a moment (the eyes, or a servo width with
 * an "at" window), a counted event, or an event that must or must not occur in a window. The event
 * paths share an EventMatcher, which filters records by kind before comparing details. Several
 * scans stop early or keep the first of equals, so the records must be in time order. Outcomes
 * hold pointers into the scenario, which must outlive them.
 */
#include "sim/scenario/expectations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "sim/core/duration.h"
#include "sim/core/trace_writer.h"
#include "sim/scenario/edit_distance.h"

namespace sim::scenario {
namespace {

std::string Seconds(uint64_t ns) { return FormatSeconds(ns); }

// Pads to two digits, so 5 becomes "0x05". The buffer has room for five hex digits; a larger value
// would be cut, not overrun.
std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The order of the tests matters: an "at" window is named by from_ns alone, and UINT64_MAX as the
// end means no upper limit, so it must be caught before it is printed as a time. From 0 to 2 s
// reads "before" 2 s, while 1 s to UINT64_MAX reads "after" 1 s.
std::string WindowText(const Window& when) {
  if (when.at) return "at " + Seconds(when.from_ns);
  if (when.to_ns == UINT64_MAX) return when.from_ns == 0 ? "at any time" : "after " + Seconds(when.from_ns);
  if (when.from_ns == 0) return "before " + Seconds(when.to_ns);
  return "within [" + Seconds(when.from_ns) + ", " + Seconds(when.to_ns) + "]";
}

// What one record says, for messages.
std::string Show(const TraceRecord& record, uint64_t ns) {
  // Kinds without a branch below are shown by their name and time only.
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

// Call of_kind first and exact only when it returned true: the exact tests use std::get, which
// throws std::bad_variant_access on a record of another kind. Keeping the two apart also lets a
// failed check report the nearest event of the right kind with the wrong details.
struct EventMatcher {
  const char* kind;
  bool (*of_kind)(const TraceRecord&);
  std::function<bool(const TraceRecord&)> exact;  // the expected event, given a record of the kind
  std::string expected;
};

// Gives each record kind a plain function that fits the of_kind pointer.
template <class Kind>
bool OfKind(const TraceRecord& record) {
  return record.Is<Kind>();
}

// The lambdas capture pointers into expectation.what, so the matcher must not outlive the
// expectation or be used after that variant is changed.
EventMatcher MatcherOf(const Expectation& expectation) {
  if (const auto* spi = std::get_if<SpiExpect>(&expectation.what)) {
    std::string expected = "spi";
    if (spi->mosi) expected += " mosi " + Hex(*spi->mosi);
    if (spi->miso) expected += " miso " + Hex(*spi->miso);
    return {"spi", OfKind<trace::Spi>,
            [spi](const TraceRecord& r) {
              // A byte that the expectation leaves unset matches anything; with both unset, every
              // transfer matches.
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
    // The buffer is local, but the returned matcher copies it into its std::string.
    std::snprintf(text, sizeof text, "servo %d width %.1f us", servo->channel, servo->width_us);
    return {"servo", OfKind<trace::Servo>,
            [servo](const TraceRecord& r) {
              const auto& seen = std::get<trace::Servo>(r.event);
              // The bound is strict: for an expected 1500 us, 1500.4 matches and 1500.5 does not.
              return seen.channel == servo->channel && std::fabs(seen.width_us - servo->width_us) < 0.5;
            },
            text};
  }
  // Whatever is left is taken as a reset, so a new kind of expectation needs its own branch above.
  // Eye expectations do not get here, because CheckExpectations deals with them before it asks for
  // a matcher.
  return {"reset", OfKind<trace::Reset>, [](const TraceRecord&) { return true; }, "a processor reset"};
}

struct EyesState {
  EyeColour colour = EyeColour::kOff;
  std::optional<Cycles> since;  // the led record that set it; none: off from power-on
};

// The state of the eyes at a moment, from the led records before it.
EyesState EyesAt(const std::vector<TraceRecord>& records, Cycles when) {
  EyesState eyes;
  for (const TraceRecord& record : records) {
    // A record at exactly the asked moment still counts. Stopping here relies on time order.
    if (record.time > when) break;
    const auto* led = record.As<trace::Led>();
    if (led == nullptr) continue;
    const bool red = led->red;
    const bool blue = led->blue;
    // Both colours on at once counts as off, the same as neither.
    const EyeColour colour = red && !blue ? EyeColour::kRed : blue && !red ? EyeColour::kBlue : EyeColour::kOff;
    // Only a change of colour moves the time: red at cycle 100 and red again at 200 stays "since
    // 100". A first record that says off leaves the time empty, as from power-on.
    if (colour != eyes.colour) eyes = {colour, record.time};
  }
  return eyes;
}

const char* ColourName(EyeColour colour) {
  return colour == EyeColour::kRed ? "red" : colour == EyeColour::kBlue ? "blue" : "off";
}

// An event that must happen exactly `count` times in its window. Once there are more,
// it has failed; with as many or fewer, only a run that went through the window decides.
Outcome CheckCount(const Expectation& expectation, const EventMatcher& matcher, const std::vector<TraceRecord>& records,
                   const ClockTree& clocks, bool complete, uint64_t end_ns) {
  // The caller must have checked that the expectation has a count, since it is dereferenced below.
  // Both ends of the window are inclusive.
  const Window& when = expectation.when;
  std::vector<uint64_t> times;
  for (const TraceRecord& record : records) {
    if (!matcher.of_kind(record)) continue;
    const uint64_t ns = clocks.Nanoseconds(record.time);
    if (ns >= when.from_ns && ns <= when.to_ns && matcher.exact(record)) times.push_back(ns);
  }
  const uint32_t wanted = *expectation.count;
  Outcome outcome{&expectation, Verdict::kFailed, "", ""};
  outcome.expected = matcher.expected + " " + std::to_string(wanted) + (wanted == 1 ? " time " : " times ") +
                     WindowText(when);
  // Events could still have come: the run ended before its full duration and before the window
  // closed. An endless window is therefore open in a cut-short run but closed in a complete one.
  const bool open = !complete && when.to_ns > end_ns;
  // With 2 wanted, 3 seen fails even in an open window, since more time cannot lower the count. 2
  // seen in an open window stays undecided, because a third might have followed.
  if (times.size() > wanted) {
    outcome.verdict = Verdict::kFailed;
  } else if (open) {
    outcome.verdict = Verdict::kUndecided;
  } else {
    outcome.verdict = times.size() == wanted ? Verdict::kPassed : Verdict::kFailed;
  }
  std::string seen = std::to_string(times.size()) + (times.size() == 1 ? " time" : " times");
  // At most eight times are listed, to keep the message short; the number in front is the full
  // count.
  for (size_t i = 0; i < times.size() && i < 8; ++i) seen += (i == 0 ? ": at " : ", ") + Seconds(times[i]);
  if (times.size() > 8) seen += ", ...";
  if (open && times.size() <= wanted) seen += " (the run stopped at " + Seconds(end_ns) + ")";
  outcome.observed = seen;
  // The last counted event is the one that completed the count. With a wanted count of zero there
  // is no such event, and the field keeps its default.
  if (outcome.verdict == Verdict::kPassed && !times.empty()) outcome.satisfied_ns = times.back();
  return outcome;
}

// Console lines compared with a text, by the fewest edits that put the text inside the
// line. Lines repeat, so each distinct one is measured once, and the work is capped
// (text and lines cut, a budget of table cells) so that a long run reports quickly: the
// lines first seen after the budget is spent are not measured.
struct SimilarLine {
  // Null when no line was measured; edits means nothing then.
  const TraceRecord* record = nullptr;  // of the best line, the one nearest the window
  size_t edits = 0;
};

SimilarLine MostSimilarLine(const std::string& wanted, const std::vector<TraceRecord>& records, const ClockTree& clocks,
                            const Window& when) {
  // A text and a line at their caps cost 257 x 1025 = 263,425 cells, so the budget covers 60 such
  // distinct lines.
  constexpr size_t kTextCap = 256, kLineCap = 1024, kCellBudget = 16'000'000;
  const std::string_view pattern = std::string_view(wanted).substr(0, kTextCap);
  struct Measured {
    const TraceRecord* record;  // the one nearest the window
    uint64_t distance;
    size_t edits;
  };
  // The keys are views of the full text inside the records, so the records must stay in place
  // while the map is in use. Lines that differ only beyond the line cap are still separate
  // entries.
  std::unordered_map<std::string_view, Measured> lines;
  size_t cells = 0;
  for (const TraceRecord& record : records) {
    const auto* console = record.As<trace::Console>();
    if (console == nullptr) continue;
    const uint64_t ns = clocks.Nanoseconds(record.time);
    const uint64_t distance = ns < when.from_ns ? when.from_ns - ns : ns > when.to_ns ? ns - when.to_ns : 0;
    if (const auto seen = lines.find(console->text); seen != lines.end()) {
      // A repeat needs no new measurement, only a check whether it lies nearer the window. At
      // equal distance the earlier record stays.
      if (distance < seen->second.distance) seen->second.record = &record, seen->second.distance = distance;
      continue;
    }
    const std::string_view cut = std::string_view(console->text).substr(0, kLineCap);
    // Skips this line but goes on: a shorter one may still fit the budget, and repeats of measured
    // lines must still update their distance.
    if (cells + (pattern.size() + 1) * (cut.size() + 1) > kCellBudget) continue;
    cells += (pattern.size() + 1) * (cut.size() + 1);
    lines.emplace(console->text, Measured{&record, distance, SubstringEditDistance(pattern, cut)});
  }
  const Measured* best = nullptr;
  // The map's iteration order is unspecified, so ties are broken down to the record's position in
  // the vector; otherwise the same run could give different messages.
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

// The transfers inside the window, by byte (the one the expectation looks at: sent, or
// answered): "0xFF x12 (first at 1.000 s), 0x01 x1 (first at 1.050 s)".
std::string BytesInWindow(const SpiExpect& expect, const std::vector<TraceRecord>& records, const ClockTree& clocks,
                          const Window& when) {
  // When the expectation names both bytes, the sent one is tallied.
  const bool sent = expect.mosi.has_value();
  struct Tally {
    unsigned byte;
    size_t count;
    uint64_t first_ns;
  };
  std::vector<Tally> bytes;
  size_t transfers = 0;
  for (const TraceRecord& record : records) {
    const auto* spi = record.As<trace::Spi>();
    if (spi == nullptr) continue;
    const uint64_t ns = clocks.Nanoseconds(record.time);
    if (ns < when.from_ns || ns > when.to_ns) continue;
    ++transfers;
    const unsigned byte = sent ? spi->mosi : spi->miso;
    // A linear search keeps the tallies in order of first appearance, which is the order they are
    // printed in.
    auto it = std::find_if(bytes.begin(), bytes.end(), [&](const Tally& t) { return t.byte == byte; });
    if (it == bytes.end()) bytes.push_back({byte, 1, ns});
    else ++it->count;
  }
  std::string text = std::string("bytes ") + (sent ? "sent" : "answered") + " inside the window: ";
  if (transfers == 0) return text + "none";
  text += std::to_string(transfers) + (transfers == 1 ? " transfer" : " transfers");
  for (size_t i = 0; i < bytes.size(); ++i) {
    text += (i == 0 ? ": " : ", ") + Hex(bytes[i].byte) + " x" + std::to_string(bytes[i].count) + " (first at " +
            Seconds(bytes[i].first_ns) + ")";
  }
  return text;
}

}  // namespace

std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks, uint64_t end_ns) {
  // A run that reached its full duration settles every expectation, even one whose window ends
  // later.
  const bool complete = end_ns >= scenario.duration_ns;
  const std::string unreached = "the run stopped at " + Seconds(end_ns) + ", before that moment";
  const std::string unseen = "not seen before the run stopped at " + Seconds(end_ns);
  auto verdict = [](bool passed) { return passed ? Verdict::kPassed : Verdict::kFailed; };
  std::vector<Outcome> outcomes;
  for (const Expectation& expectation : scenario.expectations) {
    Outcome outcome{&expectation, Verdict::kFailed, "", ""};
    // A state at a moment the run did not reach.
    const bool state_unreached = !complete && expectation.when.from_ns > end_ns;
    if (const auto* led = std::get_if<LedExpect>(&expectation.what)) {
      // The eyes are judged at from_ns alone. For a moment the run did not reach, this result is
      // computed but not used.
      const EyesState seen = EyesAt(records, clocks.FromNanoseconds(expectation.when.from_ns));
      outcome.expected = std::string("eyes ") + ColourName(led->colour) + " " + WindowText(expectation.when);
      outcome.verdict = state_unreached ? Verdict::kUndecided : verdict(seen.colour == led->colour);
      outcome.observed = state_unreached ? unreached
                                         : std::string("eyes ") + ColourName(seen.colour) + " at " +
                                               Seconds(expectation.when.from_ns) +
                                               (seen.since ? " (since " + Seconds(clocks.Nanoseconds(*seen.since)) + ")"
                                                           : " (since power-on)");
      if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = expectation.when.from_ns;
      outcomes.push_back(outcome);
      continue;
    }
    const auto* servo_state = std::get_if<ServoExpect>(&expectation.what);
    // Only with an "at" window is a servo width a state that holds from the last report. Otherwise
    // it is an event that must be reported inside the window, and goes on to the matcher.
    if (servo_state != nullptr && expectation.when.at) {
      // The width the servo received last before that moment.
      std::optional<double> width;
      uint64_t measured_ns = 0;
      for (const TraceRecord& record : records) {
        // Past this moment a later width must not replace the one in force. Every matching record
        // before it overwrites the last, so the latest remains.
        if (clocks.Nanoseconds(record.time) > expectation.when.from_ns) break;
        const auto* servo = record.As<trace::Servo>();
        if (servo != nullptr && servo->channel == servo_state->channel) {
          width = servo->width_us;
          measured_ns = clocks.Nanoseconds(record.time);
        }
      }
      char text[96];
      std::snprintf(text, sizeof text, "servo %d width %.1f us", servo_state->channel, servo_state->width_us);
      outcome.expected = std::string(text) + " " + WindowText(expectation.when);
      outcome.verdict = state_unreached ? Verdict::kUndecided
                                        : verdict(width && std::fabs(*width - servo_state->width_us) < 0.5);
      // Reuses the buffer, which is possible because outcome.expected already has its own copy.
      if (width) std::snprintf(text, sizeof text, "servo %d width %.1f us", servo_state->channel, *width);
      outcome.observed = state_unreached ? unreached
                         : width         ? std::string(text) + " (reported at " + Seconds(measured_ns) + ")"
                                         : "no pulse on that servo yet";
      if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = expectation.when.from_ns;
      outcomes.push_back(outcome);
      continue;
    }
    const EventMatcher matcher = MatcherOf(expectation);
    const Window& when = expectation.when;
    if (expectation.count) {
      outcomes.push_back(CheckCount(expectation, matcher, records, clocks, complete, end_ns));
      continue;
    }
    const TraceRecord* hit = nullptr;
    const TraceRecord* nearest_same = nullptr;  // the expected event, outside the window
    const TraceRecord* same_before = nullptr;   // the last one before the window
    const TraceRecord* same_after = nullptr;    // the first one after it
    const TraceRecord* nearest_kind = nullptr;  // any event of that kind, in or near the window
    uint64_t same_distance = std::numeric_limits<uint64_t>::max();
    uint64_t kind_distance = std::numeric_limits<uint64_t>::max();
    // Without a hit the loop runs on past the window, since the nearest event for the message may
    // come after it.
    for (const TraceRecord& record : records) {
      if (!matcher.of_kind(record)) continue;
      const uint64_t ns = clocks.Nanoseconds(record.time);
      const uint64_t distance = ns < when.from_ns ? when.from_ns - ns : ns > when.to_ns ? ns - when.to_ns : 0;
      const bool matches = matcher.exact(record);
      // Distance 0 means inside the window, ends included. One hit decides the verdict, so the
      // near misses gathered so far no longer matter.
      if (matches && distance == 0) {
        hit = &record;
        break;
      }
      if (matches && ns < when.from_ns) same_before = &record;
      if (matches && ns > when.to_ns && same_after == nullptr) same_after = &record;
      if (matches && distance < same_distance) {
        same_distance = distance;
        nearest_same = &record;
      }
      if (distance < kind_distance) {
        kind_distance = distance;
        nearest_kind = &record;
      }
    }
    std::string what = matcher.expected;
    // Drops the article, so "a processor reset" becomes "no processor reset".
    if (expectation.never) what = "no " + (what.starts_with("a ") ? what.substr(2) : what);
    outcome.expected = what + " " + WindowText(when);
    // A hit decides either way; no hit yet decides only once the window has been run through.
    const bool undecided = hit == nullptr && !complete && when.to_ns > end_ns;
    outcome.verdict = undecided ? Verdict::kUndecided : verdict(expectation.never ? hit == nullptr : hit != nullptr);
    auto show = [&](const TraceRecord& record) { return Show(record, clocks.Nanoseconds(record.time)); };
    if (hit != nullptr) {
      outcome.observed = show(*hit);
      // An expectation of "never" passes without a hit, so it gets no such moment.
      if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = clocks.Nanoseconds(hit->time);
    } else if (undecided) {
      outcome.observed = unseen;
    } else if (nearest_same != nullptr) {
      // The same event on both sides of the window, nearest first.
      const TraceRecord* other = nearest_same == same_before ? same_after : same_before;
      // For a window of 10 to 20 s with matches at 4 s and 23 s, the distances are 6 and 3: the
      // one at 23 s is named first, then the one at 4 s.
      outcome.observed = "nearest: " + show(*nearest_same) + (other != nullptr ? "; then " + show(*other) : "");
    } else if (nearest_kind != nullptr) {
      // The event named here can lie inside the window: it has the right kind but the wrong
      // details.
      outcome.observed = "never; nearest " + std::string(matcher.kind) + ": " + show(*nearest_kind);
      if (const auto* console = std::get_if<ConsoleExpect>(&expectation.what)) {
        // Reached only when no console line in the whole run contains the text, so the costly
        // comparison is not made for a line that merely came at the wrong time.
        const SimilarLine similar = MostSimilarLine(console->text, records, clocks, when);
        // Comparing the pointers avoids printing the same record twice when the nearest line is
        // also the most similar.
        if (similar.record != nullptr && similar.record != nearest_kind) {
          outcome.observed += "; most like it: " + show(*similar.record) + " (" + std::to_string(similar.edits) +
                              (similar.edits == 1 ? " edit)" : " edits)");
        } else if (similar.record != nullptr) {
          outcome.observed += " (also the most like it, " + std::to_string(similar.edits) +
                              (similar.edits == 1 ? " edit)" : " edits)");
        }
      }
    } else {
      outcome.observed = std::string("no ") + matcher.kind + " event at all";
    }
    // Adds the tally only where a wanted transfer is missing for certain. It also follows a
    // "nearest" message, where the right transfer came outside the window.
    if (const auto* spi = std::get_if<SpiExpect>(&expectation.what); spi != nullptr && hit == nullptr && !undecided &&
                                                                       !expectation.never && nearest_kind != nullptr) {
      outcome.observed += "; " + BytesInWindow(*spi, records, clocks, when);
    }
    outcomes.push_back(outcome);
  }
  return outcomes;
}

}  // namespace sim::scenario
