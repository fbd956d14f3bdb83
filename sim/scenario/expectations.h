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
  std::string expected;  // what was asked for, in words
  std::string observed;  // what happened: the match, or what came nearest to it
};

std::vector<Outcome> CheckExpectations(const Scenario& scenario, const std::vector<TraceRecord>& records,
                                       const ClockTree& clocks);

}  // namespace sim::scenario
