// Why a run took the time it took: the events that fired by kind, how much virtual time
// idle fast-forward skipped, the register accesses and interrupts of the firmware and,
// under the image for the chip, its instructions (leader-sim --stats).
#pragma once

#include <cstdio>
#include <string>

#include "sim/board/leader_board.h"

namespace leader_sim {

struct RunStats {
  uint64_t virtual_ns = 0;
  sim::Cycles virtual_cycles = 0;
  double wall_seconds = 0;
  uint64_t events = 0;
  uint64_t events_by_kind[sim::kEventKinds] = {};
  sim::ProcessorStats processor;
  sim::ExecutionStats execution;
};

RunStats CollectRunStats(sim::LeaderBoard& board, double wall_seconds);
// A block of lines, each "name: figures".
std::string FormatRunStats(const RunStats& stats);

}  // namespace leader_sim
