// Checks a scenario's expectations against what the board did (its trace records).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

enum class Verdict : uint8_t {
  kPassed,
  kFailed,
  kUndecided,  // the run stopped before the scenario's duration, and what was still to come could change it
};

struct Outcome {
  const Expectation* expectation;
  Verdict verdict;
  std::string expected;  // what was asked for, in words
  std::string observed;  // what happened: the match, or what came nearest to it
  std::optional<uint64_t> satisfied_ns;  // a passed one: the moment that met it (none for "never")
};

// Checks every expectation of a scenario on the records as they are made (a listener on
// the trace), keeping for each only what its outcome needs: the first record that met
// it, the nearest ones that did not, counts, a state at its moment; for a console line not
// seen, the most similar lines (within a budget of work), for a transfer not seen, the
// bytes of the window. What it keeps does not grow with the length of the run.
class ExpectationChecker {
 public:
  // `scenario` and `clocks` must outlive the checker; outcomes point into the scenario.
  ExpectationChecker(const Scenario& scenario, const ClockTree& clocks);
  ExpectationChecker(const Scenario& scenario, const ClockTree&& clocks) = delete;
  ~ExpectationChecker();
  ExpectationChecker(const ExpectationChecker&) = delete;
  ExpectationChecker& operator=(const ExpectationChecker&) = delete;

  void Add(const TraceRecord& record);

  // `end_ns` is where the run stopped. A run that reached the scenario's duration decides
  // every expectation: one not met has failed. A run cut short before it leaves undecided
  // each expectation that the rest of the run could still turn: an event not seen yet (or
  // a forbidden one not seen yet) whose window goes on past `end_ns`, a state after it.
  std::vector<Outcome> Outcomes(uint64_t end_ns = UINT64_MAX) const;

  // How many console lines the checks keep measured for their reports, all together.
  size_t kept_lines() const;

  class Watch;

 private:
  const Scenario& scenario_;
  const ClockTree& clocks_;
  std::vector<std::unique_ptr<Watch>> watches_;
  uint64_t seq_ = 0;  // records seen
};

// The same on records already made.
std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks, uint64_t end_ns = UINT64_MAX);

}  // namespace sim::scenario
