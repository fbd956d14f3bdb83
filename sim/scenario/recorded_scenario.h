// A run turned into a scenario: the stimuli it was given (by its scenario and by hand, at
// their virtual times) and what the board did in answer, as expectations. Replayed, it
// passes on the firmware that made it, so a test done by hand on the interactive board
// or the page becomes a regression test.
//
// The answers kept as expectations: every command byte the leader sent (each within
// kRecordSlackNs of its moment, and how many of each over the run), the eye colour and
// each servo's width through every stretch that held for at least twice the slack, the
// console lines that followed a typed key, and the resets (or none).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

inline constexpr uint64_t kRecordSlackNs = 50'000'000;      // the windows around each answer
inline constexpr uint64_t kConsoleAnswerNs = 500'000'000;   // console lines after a key that answer it
inline constexpr int kConsoleAnswerLines = 4;

struct RecordedRun {
  const Scenario& played;               // what the run played: its follower set-up and its stimuli
  const std::vector<Stimulus>& by_hand;  // what was done to the board by hand, in time order
  const std::vector<TraceRecord>& records;
  const ClockTree& clocks;
  uint64_t end_ns;  // where the run stands
  uint64_t seed;    // the seed the run used
};

Scenario RecordScenario(const RecordedRun& run);

}  // namespace sim::scenario
