// leader-sim soak: random matches played on the board, each checked against the
// invariants of a game (sim/soak/). Games run in worker processes, each game in a fresh
// board; a failing game's scenario is written out so that `leader-sim FILE` replays it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "sim/soak/match_invariants.h"

namespace leader_sim {

struct SoakOptions {
  uint64_t games = 100;
  uint64_t seed = 1;  // game i (from 0) has the seed seed + i
  unsigned jobs = 1;
  std::string out_dir = "soak-failures";
  std::string firmware;
};

// Plays the games; prints a line for each failing game and a summary on standard
// output. The exit status: 0 when no invariant broke, 1 when one did, 2 when the games
// could not be played (a firmware image that cannot run).
int RunSoak(const SoakOptions& options);

// One game on a fresh board, checked; nullopt with `error` set when the board cannot
// be made.
std::optional<std::vector<sim::soak::Breach>> PlayMatch(const std::string& firmware,
                                                        const sim::scenario::Scenario& scenario, std::string& error);

// "BROKEN [5] query clock: ..." for each breach, then a count; nothing when there is none.
void ReportBreaches(std::FILE* out, const std::vector<sim::soak::Breach>& breaches);
// "BROKEN [1] game clock: no 0x09: ...", as ReportBreaches prints it.
std::string BreachLine(const sim::soak::Breach& breach);

}  // namespace leader_sim
