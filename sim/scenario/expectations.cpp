/*
 * Turns each expectation of a scenario into a Watch that is fed the run's records one by one and
 * gives an Outcome when asked. The constructor picks the Watch from the expectation's model, its
 * kind's timing, and whether a count or a single moment was asked for. Add converts a record's
 * time to nanoseconds once and hands it to the watches with a running number; Outcomes asks each
 * for its verdict. Watches hold references to the expectation, its model or the clock tree rather
 * than copies, and keep a bounded part of the records. CheckExpectations runs the same path over
 * records already collected.
 */
#include "sim/scenario/expectations.h"

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

#include "sim/core/duration.h"
#include "sim/scenario/expectation_kinds.h"

namespace sim::scenario {

// What one expectation keeps of the run, fed every record as it is made.
class ExpectationChecker::Watch {
 public:
  virtual ~Watch() = default;
  // `ns` is the record's time already converted, and `seq` its place among all records, which
  // tells apart records made at the same nanosecond.
  virtual void Add(const TraceRecord& record, uint64_t ns, uint64_t seq) = 0;
  // Const, so asking for a verdict does not disturb what has been collected. `complete` says that
  // the run reached the scenario's duration.
  virtual Outcome Decide(bool complete, uint64_t end_ns) const = 0;
  virtual size_t kept_lines() const { return 0; }
};

namespace {

using kinds::KeptRecord;
using kinds::Timing;
using Watch = ExpectationChecker::Watch;

std::string Seconds(uint64_t ns) { return FormatSeconds(ns); }

// The order of the tests matters: a single moment is caught first, then the open-ended windows, so
// the bracketed form is left for windows with two real ends. A `to_ns` of UINT64_MAX means no end,
// and a `from_ns` of 0 no beginning.
std::string WindowText(const Window& when) {
  if (when.at) return "at " + Seconds(when.from_ns);
  if (when.to_ns == UINT64_MAX) return when.from_ns == 0 ? "at any time" : "after " + Seconds(when.from_ns);
  if (when.from_ns == 0) return "before " + Seconds(when.to_ns);
  return "within [" + Seconds(when.from_ns) + ", " + Seconds(when.to_ns) + "]";
}

Verdict VerdictOf(bool passed) { return passed ? Verdict::kPassed : Verdict::kFailed; }

// A state at one moment: decided once the run has reached it.
template <class Kind, class Model>
class StateWatch : public Watch {
 public:
  StateWatch(const Expectation& expectation, const Model& model, const ClockTree& clocks)
      : expectation_(expectation), model_(model), state_(model, clocks, expectation.when.from_ns) {}

  void Add(const TraceRecord& record, uint64_t ns, uint64_t) override {
    // The State returns false once a record lies past the moment, and from then on it is not fed,
    // so later records cannot alter what it saw.
    if (!past_) past_ = !state_.Add(record, ns);
  }

  Outcome Decide(bool complete, uint64_t end_ns) const override {
    const Window& when = expectation_.when;
    Outcome outcome{&expectation_, Verdict::kFailed, Kind::Expected(model_) + " " + WindowText(when), ""};
    // Only a moment the shortened run never reached stays open. With a moment at 500 ns and a stop
    // at 400 the verdict is undecided; with a stop at 500 the state is judged as it stands.
    if (!complete && when.from_ns > end_ns) {
      outcome.verdict = Verdict::kUndecided;
      outcome.observed = "the run stopped at " + Seconds(end_ns) + ", before that moment";
      return outcome;
    }
    const kinds::StateSeen seen = state_.Seen();
    outcome.verdict = VerdictOf(seen.holds);
    outcome.observed = seen.observed;
    if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = when.from_ns;
    return outcome;
  }

 private:
  const Expectation& expectation_;
  const Model& model_;
  typename Kind::State state_;
  bool past_ = false;  // a record after the moment came: the rest cannot change it
};

// Needs a record that holds the Kind's own Record type: std::get throws on any other alternative.
// The watches keep only records that passed the As check.
template <class Kind>
std::string Show(const TraceRecord& record, uint64_t ns) {
  return std::string(record.kind()) + Kind::Show(std::get<typename Kind::Record>(record.event)) + " at " + Seconds(ns);
}

// An event that must happen exactly `count` times in its window. Once there are more,
// it has failed; with as many or fewer, only a run that went through the window decides.
template <class Kind, class Model>
class CountWatch : public Watch {
 public:
  CountWatch(const Expectation& expectation, const Model& model) : expectation_(expectation), model_(model) {}

  void Add(const TraceRecord& record, uint64_t ns, uint64_t) override {
    const auto* event = record.As<typename Kind::Record>();
    const Window& when = expectation_.when;
    // Both ends of the window belong to it: with [100, 200], events at 100 and at 200 count, one
    // at 201 does not.
    if (event == nullptr || ns < when.from_ns || ns > when.to_ns || !Kind::Matches(model_, *event)) return;
    // Only the first kShown times are stored, which keeps the array in bounds and the memory
    // fixed; seen_ itself goes on counting.
    if (seen_ < kShown) first_[seen_] = ns;
    ++seen_;
    last_ns_ = ns;
  }

  Outcome Decide(bool complete, uint64_t end_ns) const override {
    const Window& when = expectation_.when;
    const uint32_t wanted = *expectation_.count;
    Outcome outcome{&expectation_, Verdict::kFailed, "", ""};
    outcome.expected = Kind::Expected(model_) + " " + std::to_string(wanted) + (wanted == 1 ? " time " : " times ") +
                       WindowText(when);
    // Open means that matching events could still come: the run was cut short and the window
    // extends past where it stopped.
    const bool open = !complete && when.to_ns > end_ns;
    // Too many is final even in an open window, so this test comes first. With 3 wanted, 4 seen
    // fails at once, while 2 or 3 seen in an open window stay undecided, since a fourth event
    // could still spoil an exact 3.
    if (seen_ > wanted) {
      outcome.verdict = Verdict::kFailed;
    } else if (open) {
      outcome.verdict = Verdict::kUndecided;
    } else {
      outcome.verdict = seen_ == wanted ? Verdict::kPassed : Verdict::kFailed;
    }
    std::string seen = std::to_string(seen_) + (seen_ == 1 ? " time" : " times");
    for (size_t i = 0; i < seen_ && i < kShown; ++i) seen += (i == 0 ? ": at " : ", ") + Seconds(first_[i]);
    // With 9 events the report lists 8 times and then the dots.
    if (seen_ > kShown) seen += ", ...";
    if (open && seen_ <= wanted) seen += " (the run stopped at " + Seconds(end_ns) + ")";
    outcome.observed = seen;
    // The last counted event is the one that completed the count. A wanted count of 0 passes with
    // no event, so it has no such moment.
    if (outcome.verdict == Verdict::kPassed && seen_ > 0) outcome.satisfied_ns = last_ns_;
    return outcome;
  }

 private:
  static constexpr size_t kShown = 8;  // the times a report lists
  const Expectation& expectation_;
  const Model& model_;
  uint64_t seen_ = 0;
  std::array<uint64_t, kShown> first_{};
  uint64_t last_ns_ = 0;
};

// A kind's own keeping for the remarks on a miss, or nothing.
struct NoNearby {
  // Takes the same arguments as a real Nearby, so EventWatch can construct and feed either one
  // without a special case.
  template <class Model>
  NoNearby(const Model&, const Window&) {}
  template <class Record>
  void Add(const Record&, Cycles, uint64_t, uint64_t) {}
  std::string Note(const kinds::Miss&) const { return ""; }
  size_t kept_lines() const { return 0; }
};

template <class Kind>
struct NearbyOf {
  using type = NoNearby;
};
// Chosen over the general template only when the Kind declares a Nearby type, so a kind opts in
// just by having one.
template <class Kind>
  requires requires { typename Kind::Nearby; }
struct NearbyOf<Kind> {
  using type = typename Kind::Nearby;
};

// An event in a window (or, with never, none): the first one in it decides; without one,
// what came nearest is reported.
template <class Kind, class Model>
class EventWatch : public Watch {
 public:
  EventWatch(const Expectation& expectation, const Model& model, const ClockTree& clocks)
      : expectation_(expectation), model_(model), clocks_(clocks), nearby_(std::in_place, model, expectation.when) {}

  void Add(const TraceRecord& record, uint64_t ns, uint64_t seq) override {
    const auto* event = record.As<typename Kind::Record>();
    // After the first hit nothing is examined any more, which also guards the use of nearby_
    // below: it is emptied only when hit_ is set.
    if (hit_ || event == nullptr) return;
    const Window& when = expectation_.when;
    // How far outside the window the event lies, 0 inside it. For [100, 200], 90 gives 10, 150
    // gives 0 and 230 gives 30. Comparing before subtracting keeps the unsigned values from
    // wrapping.
    const uint64_t distance = ns < when.from_ns ? when.from_ns - ns : ns > when.to_ns ? ns - when.to_ns : 0;
    const bool matches = Kind::Matches(model_, *event);
    if (matches && distance == 0) {
      hit_ = KeptRecord{record, seq};
      nearby_.reset();  // a hit decides: what came near it no longer matters
      return;
    }
    // Overwritten each time, so the latest one before the window remains; the line below keeps the
    // earliest one after it instead.
    if (matches && ns < when.from_ns) same_before_ = KeptRecord{record, seq};
    if (matches && ns > when.to_ns && !same_after_) same_after_ = KeptRecord{record, seq};
    if (matches && distance < same_distance_) {
      same_distance_ = distance;
      nearest_same_ = KeptRecord{record, seq};
    }
    // Takes any event of the kind, matching or not. One inside the window has distance 0 and
    // cannot be displaced, because the comparison is strict and the earliest of equals stays.
    if (distance < kind_distance_) {
      kind_distance_ = distance;
      nearest_kind_ = KeptRecord{record, seq};
    }
    nearby_->Add(*event, record.time, ns, seq);
  }

  Outcome Decide(bool complete, uint64_t end_ns) const override {
    const Window& when = expectation_.when;
    Outcome outcome{&expectation_, Verdict::kFailed, "", ""};
    std::string what = Kind::Expected(model_);
    // Drops a leading article so the words read well after "no": "a thing" becomes "no thing".
    if (expectation_.never) what = "no " + (what.starts_with("a ") ? what.substr(2) : what);
    outcome.expected = what + " " + WindowText(when);
    // A hit decides either way; no hit yet decides only once the window has been run through.
    const bool undecided = !hit_ && !complete && when.to_ns > end_ns;
    // With never the sense is reversed: a hit fails, and a window run through without one passes.
    outcome.verdict = undecided ? Verdict::kUndecided : VerdictOf(expectation_.never ? !hit_ : hit_.has_value());
    // A kept record carries its time in clock cycles, so it is converted again here for display.
    auto show = [&](const KeptRecord& kept) { return Show<Kind>(kept.record, clocks_.Nanoseconds(kept.record.time)); };
    const std::string kind_name = Kind::kWords.key;
    if (hit_) {
      outcome.observed = show(*hit_);
      // Reached only by a passed expectation with a hit, so one with never leaves satisfied_ns
      // empty.
      if (outcome.verdict == Verdict::kPassed) outcome.satisfied_ns = clocks_.Nanoseconds(hit_->record.time);
      return outcome;
    }
    if (undecided) {
      outcome.observed = "not seen before the run stopped at " + Seconds(end_ns);
      return outcome;
    }
    if (nearest_same_) {
      // The same event on both sides of the window, nearest first.
      const bool before = same_before_ && same_before_->seq == nearest_same_->seq;
      const std::optional<KeptRecord>& other = before ? same_after_ : same_before_;
      outcome.observed = "nearest: " + show(*nearest_same_) + (other ? "; then " + show(*other) : "");
    } else if (nearest_kind_) {
      outcome.observed = "never; nearest " + kind_name + ": " + show(*nearest_kind_);
    } else {
      outcome.observed = "no " + kind_name + " event at all";
    }
    // There is no hit here, so nearby_ still holds its value. The pointers lead into this watch's
    // members and `show` captures locals by reference, so Note must not keep the Miss after it
    // returns.
    outcome.observed += nearby_->Note(kinds::Miss{expectation_.never, nearest_same_ ? &*nearest_same_ : nullptr,
                                                  nearest_kind_ ? &*nearest_kind_ : nullptr, show});
    return outcome;
  }

  size_t kept_lines() const override { return nearby_ ? nearby_->kept_lines() : 0; }

 private:
  const Expectation& expectation_;
  const Model& model_;
  const ClockTree& clocks_;
  std::optional<KeptRecord> hit_;
  std::optional<KeptRecord> nearest_same_;  // the expected event, outside the window
  std::optional<KeptRecord> same_before_;   // the last one before the window
  std::optional<KeptRecord> same_after_;    // the first one after it
  std::optional<KeptRecord> nearest_kind_;  // any event of that kind, in or near the window
  uint64_t same_distance_ = std::numeric_limits<uint64_t>::max();
  uint64_t kind_distance_ = std::numeric_limits<uint64_t>::max();
  std::optional<typename NearbyOf<Kind>::type> nearby_;  // none once a hit decided
};

template <class Kind, class Model>
std::unique_ptr<Watch> EventOrCount(const Expectation& expectation, const Model& model, const ClockTree& clocks) {
  // A count goes to CountWatch; the never flag is read by EventWatch alone.
  if (expectation.count) return std::make_unique<CountWatch<Kind, Model>>(expectation, model);
  return std::make_unique<EventWatch<Kind, Model>>(expectation, model, clocks);
}

template <class Kind, class Model>
std::unique_ptr<Watch> WatchOf(const Expectation& expectation, const Model& model, const ClockTree& clocks) {
  // The branches are chosen at compile time because a pure event kind need not have a State, nor a
  // pure state kind a Record or Matches; instantiating the wrong watch would not compile.
  if constexpr (Kind::kTiming == Timing::kState) {
    return std::make_unique<StateWatch<Kind, Model>>(expectation, model, clocks);
  } else if constexpr (Kind::kTiming == Timing::kEvent) {
    return EventOrCount<Kind>(expectation, model, clocks);
  } else {
    // A kind that can be either is a state when a single moment was given, otherwise an event in a
    // window.
    if (expectation.when.at) return std::make_unique<StateWatch<Kind, Model>>(expectation, model, clocks);
    return EventOrCount<Kind>(expectation, model, clocks);
  }
}

}  // namespace

ExpectationChecker::ExpectationChecker(const Scenario& scenario, const ClockTree& clocks) : scenario_(scenario), clocks_(clocks) {
  for (const Expectation& expectation : scenario.expectations) {
    watches_.push_back(std::visit(
        [&](const auto& model) {
          // `model` refers to the alternative stored inside the expectation, and the watch keeps
          // that reference, so the scenario's expectations must not be moved or reassigned while
          // the checker lives.
          return WatchOf<kinds::KindOf<decltype(model), kinds::ExpectationKinds>>(expectation, model, clocks);
        },
        expectation.what));
  }
}

// Defined here because Watch is complete only in this file, and destroying the unique_ptrs needs
// the complete type.
ExpectationChecker::~ExpectationChecker() = default;

void ExpectationChecker::Add(const TraceRecord& record) {
  const uint64_t ns = clocks_.Nanoseconds(record.time);
  for (const auto& watch : watches_) watch->Add(record, ns, seq_);
  // Raised after all watches were fed, so they all see the same number for one record, starting at
  // 0.
  ++seq_;
}

std::vector<Outcome> ExpectationChecker::Outcomes(uint64_t end_ns) const {
  // The default `end_ns` of UINT64_MAX makes any run count as complete. Outcomes come in the order
  // of the scenario's expectations.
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
