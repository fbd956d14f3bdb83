// Checks a scenario's expectations against what the board did (its trace records).
#pragma once

#include <cstdint>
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

// `end_ns` is where the run stopped. A run that reached the scenario's duration decides
// every expectation: one not met has failed. A run cut short before it leaves undecided
// each expectation that the rest of the run could still turn: an event not seen yet (or a
// forbidden one not seen yet) whose window goes on past `end_ns`, a state after it.
std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks, uint64_t end_ns = UINT64_MAX);

}  // namespace sim::scenario
