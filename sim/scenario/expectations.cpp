#include "sim/scenario/expectations.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "sim/core/duration.h"
#include "sim/core/trace_writer.h"

namespace sim::scenario {
namespace {

std::string Seconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(ns) / 1e9);
  return text;
}

std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string WindowText(const Window& when) {
  if (when.at) return "at " + FormatDuration(when.from_ns);
  if (when.to_ns == UINT64_MAX) return when.from_ns == 0 ? "at any time" : "after " + FormatDuration(when.from_ns);
  if (when.from_ns == 0) return "before " + FormatDuration(when.to_ns);
  return "within [" + FormatDuration(when.from_ns) + ", " + FormatDuration(when.to_ns) + "]";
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

// The state of the eyes at a moment, from the led records before it.
EyeColour EyesAt(const std::vector<TraceRecord>& records, Cycles when) {
  EyeColour colour = EyeColour::kOff;
  for (const TraceRecord& record : records) {
    if (record.time > when) break;
    const auto* led = record.As<trace::Led>();
    if (led == nullptr) continue;
    const bool red = led->red;
    const bool blue = led->blue;
    colour = red && !blue ? EyeColour::kRed : blue && !red ? EyeColour::kBlue : EyeColour::kOff;
  }
  return colour;
}

const char* ColourName(EyeColour colour) {
  return colour == EyeColour::kRed ? "red" : colour == EyeColour::kBlue ? "blue" : "off";
}

// An event that must happen exactly `count` times in its window. Once there are more,
// it has failed; with as many or fewer, only a run that went through the window decides.
Outcome CheckCount(const Expectation& expectation, const EventMatcher& matcher, const std::vector<TraceRecord>& records,
                   const ClockTree& clocks, bool complete, uint64_t end_ns) {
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
  const bool open = !complete && when.to_ns > end_ns;
  if (times.size() > wanted) {
    outcome.verdict = Verdict::kFailed;
  } else if (open) {
    outcome.verdict = Verdict::kUndecided;
  } else {
    outcome.verdict = times.size() == wanted ? Verdict::kPassed : Verdict::kFailed;
  }
  std::string seen = std::to_string(times.size()) + (times.size() == 1 ? " time" : " times");
  for (size_t i = 0; i < times.size() && i < 8; ++i) seen += (i == 0 ? ": at " : ", ") + Seconds(times[i]);
  if (times.size() > 8) seen += ", ...";
  if (open && times.size() <= wanted) seen += " (the run stopped at " + Seconds(end_ns) + ")";
  outcome.observed = seen;
  return outcome;
}

}  // namespace

std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks, uint64_t end_ns) {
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
      const EyeColour seen = EyesAt(records, clocks.FromNanoseconds(expectation.when.from_ns));
      outcome.expected = std::string("eyes ") + ColourName(led->colour) + " " + WindowText(expectation.when);
      outcome.verdict = state_unreached ? Verdict::kUndecided : verdict(seen == led->colour);
      outcome.observed = state_unreached ? unreached : std::string("eyes ") + ColourName(seen);
      outcomes.push_back(outcome);
      continue;
    }
    const auto* servo_state = std::get_if<ServoExpect>(&expectation.what);
    if (servo_state != nullptr && expectation.when.at) {
      // The width the servo received last before that moment.
      std::optional<double> width;
      for (const TraceRecord& record : records) {
        if (clocks.Nanoseconds(record.time) > expectation.when.from_ns) break;
        const auto* servo = record.As<trace::Servo>();
        if (servo != nullptr && servo->channel == servo_state->channel) width = servo->width_us;
      }
      char text[96];
      std::snprintf(text, sizeof text, "servo %d width %.1f us", servo_state->channel, servo_state->width_us);
      outcome.expected = std::string(text) + " " + WindowText(expectation.when);
      outcome.verdict = state_unreached ? Verdict::kUndecided
                                        : verdict(width && std::fabs(*width - servo_state->width_us) < 0.5);
      if (width) std::snprintf(text, sizeof text, "servo %d width %.1f us", servo_state->channel, *width);
      outcome.observed = state_unreached ? unreached : width ? text : "no pulse on that servo yet";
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
    const TraceRecord* nearest_kind = nullptr;  // any event of that kind, in or near the window
    uint64_t same_distance = std::numeric_limits<uint64_t>::max();
    uint64_t kind_distance = std::numeric_limits<uint64_t>::max();
    for (const TraceRecord& record : records) {
      if (!matcher.of_kind(record)) continue;
      const uint64_t ns = clocks.Nanoseconds(record.time);
      const uint64_t distance = ns < when.from_ns ? when.from_ns - ns : ns > when.to_ns ? ns - when.to_ns : 0;
      const bool matches = matcher.exact(record);
      if (matches && distance == 0) {
        hit = &record;
        break;
      }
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
    if (expectation.never) what = "no " + (what.starts_with("a ") ? what.substr(2) : what);
    outcome.expected = what + " " + WindowText(when);
    // A hit decides either way; no hit yet decides only once the window has been run through.
    const bool undecided = hit == nullptr && !complete && when.to_ns > end_ns;
    outcome.verdict = undecided ? Verdict::kUndecided : verdict(expectation.never ? hit == nullptr : hit != nullptr);
    if (hit != nullptr) {
      outcome.observed = Show(*hit, clocks.Nanoseconds(hit->time));
    } else if (undecided) {
      outcome.observed = unseen;
    } else if (nearest_same != nullptr) {
      outcome.observed = "nearest: " + Show(*nearest_same, clocks.Nanoseconds(nearest_same->time));
    } else if (nearest_kind != nullptr) {
      outcome.observed = "never; nearest " + std::string(matcher.kind) + ": " +
                         Show(*nearest_kind, clocks.Nanoseconds(nearest_kind->time));
    } else {
      outcome.observed = std::string("no ") + matcher.kind + " event at all";
    }
    outcomes.push_back(outcome);
  }
  return outcomes;
}

}  // namespace sim::scenario
