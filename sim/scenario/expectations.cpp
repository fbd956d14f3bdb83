#include "sim/scenario/expectations.h"

#include <limits>
#include <variant>

#include "sim/core/duration.h"
#include "sim/scenario/expectation_kinds.h"

namespace sim::scenario {
namespace {

using kinds::Timing;

std::string Seconds(uint64_t ns) { return FormatSeconds(ns); }

std::string WindowText(const Window& when) {
  if (when.at) return "at " + Seconds(when.from_ns);
  if (when.to_ns == UINT64_MAX) return when.from_ns == 0 ? "at any time" : "after " + Seconds(when.from_ns);
  if (when.from_ns == 0) return "before " + Seconds(when.to_ns);
  return "within [" + Seconds(when.from_ns) + ", " + Seconds(when.to_ns) + "]";
}

Verdict VerdictOf(bool passed) { return passed ? Verdict::kPassed : Verdict::kFailed; }

// What the whole check knows besides the expectation.
struct Run {
  const std::vector<TraceRecord>& records;
  const ClockTree& clocks;
  bool complete;  // the run reached the scenario's duration
  uint64_t end_ns;
};

// A state at one moment: decided once the run has reached it.
template <class Kind, class Model>
Outcome CheckState(const Expectation& expectation, const Model& model, const Run& run) {
  const Window& when = expectation.when;
  Outcome outcome{&expectation, Verdict::kFailed, Kind::Expected(model) + " " + WindowText(when), ""};
  if (!run.complete && when.from_ns > run.end_ns) {
    outcome.verdict = Verdict::kUndecided;
    outcome.observed = "the run stopped at " + Seconds(run.end_ns) + ", before that moment";
    return outcome;
  }
  const kinds::StateSeen seen = Kind::CheckState(model, run.records, run.clocks, when.from_ns);
  outcome.verdict = VerdictOf(seen.holds);
  outcome.observed = seen.observed;
  if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = when.from_ns;
  return outcome;
}

template <class Kind>
std::string Show(const TraceRecord& record, uint64_t ns) {
  return std::string(record.kind()) + Kind::Show(std::get<typename Kind::Record>(record.event)) + " at " + Seconds(ns);
}

// An event that must happen exactly `count` times in its window. Once there are more,
// it has failed; with as many or fewer, only a run that went through the window decides.
template <class Kind, class Model>
Outcome CheckCount(const Expectation& expectation, const Model& model, const Run& run) {
  const Window& when = expectation.when;
  std::vector<uint64_t> times;
  for (const TraceRecord& record : run.records) {
    const auto* event = record.As<typename Kind::Record>();
    if (event == nullptr) continue;
    const uint64_t ns = run.clocks.Nanoseconds(record.time);
    if (ns >= when.from_ns && ns <= when.to_ns && Kind::Matches(model, *event)) times.push_back(ns);
  }
  const uint32_t wanted = *expectation.count;
  Outcome outcome{&expectation, Verdict::kFailed, "", ""};
  outcome.expected = Kind::Expected(model) + " " + std::to_string(wanted) + (wanted == 1 ? " time " : " times ") +
                     WindowText(when);
  const bool open = !run.complete && when.to_ns > run.end_ns;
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
  if (open && times.size() <= wanted) seen += " (the run stopped at " + Seconds(run.end_ns) + ")";
  outcome.observed = seen;
  if (outcome.verdict == Verdict::kPassed && !times.empty()) outcome.satisfied_ns = times.back();
  return outcome;
}

// An event in a window (or, with never, none): the first one in it decides; without one,
// what came nearest is reported.
template <class Kind, class Model>
Outcome CheckEvent(const Expectation& expectation, const Model& model, const Run& run) {
  if (expectation.count) return CheckCount<Kind>(expectation, model, run);
  const Window& when = expectation.when;
  const TraceRecord* hit = nullptr;
  const TraceRecord* nearest_same = nullptr;  // the expected event, outside the window
  const TraceRecord* same_before = nullptr;   // the last one before the window
  const TraceRecord* same_after = nullptr;    // the first one after it
  const TraceRecord* nearest_kind = nullptr;  // any event of that kind, in or near the window
  uint64_t same_distance = std::numeric_limits<uint64_t>::max();
  uint64_t kind_distance = std::numeric_limits<uint64_t>::max();
  for (const TraceRecord& record : run.records) {
    const auto* event = record.As<typename Kind::Record>();
    if (event == nullptr) continue;
    const uint64_t ns = run.clocks.Nanoseconds(record.time);
    const uint64_t distance = ns < when.from_ns ? when.from_ns - ns : ns > when.to_ns ? ns - when.to_ns : 0;
    const bool matches = Kind::Matches(model, *event);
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
  Outcome outcome{&expectation, Verdict::kFailed, "", ""};
  std::string what = Kind::Expected(model);
  if (expectation.never) what = "no " + (what.starts_with("a ") ? what.substr(2) : what);
  outcome.expected = what + " " + WindowText(when);
  // A hit decides either way; no hit yet decides only once the window has been run through.
  const bool undecided = hit == nullptr && !run.complete && when.to_ns > run.end_ns;
  outcome.verdict = undecided ? Verdict::kUndecided : VerdictOf(expectation.never ? hit == nullptr : hit != nullptr);
  auto show = [&](const TraceRecord& record) { return Show<Kind>(record, run.clocks.Nanoseconds(record.time)); };
  const std::string kind_name = Kind::kWords.key;
  if (hit != nullptr) {
    outcome.observed = show(*hit);
    if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = run.clocks.Nanoseconds(hit->time);
    return outcome;
  }
  if (undecided) {
    outcome.observed = "not seen before the run stopped at " + Seconds(run.end_ns);
    return outcome;
  }
  if (nearest_same != nullptr) {
    // The same event on both sides of the window, nearest first.
    const TraceRecord* other = nearest_same == same_before ? same_after : same_before;
    outcome.observed = "nearest: " + show(*nearest_same) + (other != nullptr ? "; then " + show(*other) : "");
  } else if (nearest_kind != nullptr) {
    outcome.observed = "never; nearest " + kind_name + ": " + show(*nearest_kind);
  } else {
    outcome.observed = "no " + kind_name + " event at all";
  }
  if constexpr (requires(const kinds::Miss& miss) { Kind::MissNote(model, miss); }) {
    outcome.observed += Kind::MissNote(model, kinds::Miss{run.records, run.clocks, when, expectation.never, nearest_same,
                                                          nearest_kind, show});
  }
  return outcome;
}

template <class Kind, class Model>
Outcome Check(const Expectation& expectation, const Model& model, const Run& run) {
  if constexpr (Kind::kTiming == Timing::kState) {
    return CheckState<Kind>(expectation, model, run);
  } else if constexpr (Kind::kTiming == Timing::kEvent) {
    return CheckEvent<Kind>(expectation, model, run);
  } else {
    return expectation.when.at ? CheckState<Kind>(expectation, model, run) : CheckEvent<Kind>(expectation, model, run);
  }
}

}  // namespace

std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks, uint64_t end_ns) {
  const Run run{records, clocks, end_ns >= scenario.duration_ns, end_ns};
  std::vector<Outcome> outcomes;
  for (const Expectation& expectation : scenario.expectations) {
    outcomes.push_back(std::visit(
        [&](const auto& model) {
          return Check<kinds::KindOf<decltype(model), kinds::ExpectationKinds>>(expectation, model, run);
        },
        expectation.what));
  }
  return outcomes;
}

}  // namespace sim::scenario
