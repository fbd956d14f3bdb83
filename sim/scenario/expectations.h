// Checks a scenario's expectations against what the board did (its trace records).
#pragma once

#include <string>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

struct Outcome {
  const Expectation* expectation;
  bool passed;
  bool skipped;  // the run ended before the expectation could be decided
  std::string expected;  // what was asked for, in words
  std::string observed;  // what happened: the match, or what came nearest to it
};

// `end_ns` is where the run stopped: an expectation that lies after it, or that was not
// met yet but could still be met later, is skipped rather than failed.
std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks, uint64_t end_ns = UINT64_MAX);

}  // namespace sim::scenario
