// leader-sim soak: random matches played on the board, each checked against the
// invariants of a game (sim/soak/). Games run in worker processes, each game in a fresh
// board; a failing or hung game's scenario is written out so that `leader-sim FILE`
// replays it. A soak can be split into shards (--shard K/N) whose reports --merge adds
// up into the figures of the whole soak.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "sim/soak/match_invariants.h"

namespace leader_sim {

// The firmware a game runs: a host image (a shared object) or the image for the chip
// (an ELF, on the emulator).
struct SoakBoard {
  std::string path;
  bool image_for_chip = false;
};

struct SoakOptions {
  uint64_t games = 100;
  uint64_t seed = 1;  // game i (from 0) has the seed seed + i
  uint32_t shard = 1, shards = 1;
  unsigned jobs = 1;
  std::string out_dir = "soak-failures";
  SoakBoard board;
  // Wall time a game may take before it counts as hung; unset: worked out from the
  // game's length and the speed measured on the games played so far.
  std::optional<double> game_limit_s;
  std::string report_path;  // the figures as JSON (soak_report.h); empty: none
  // For tests: the worker that begins this seed's game stops itself (SIGSTOP).
  std::optional<uint64_t> stop_in_seed;
};

// Plays the games; prints a line for each failing or hung game and a summary on
// standard output. The exit status: 0 when every game was played and no invariant broke,
// 1 when one did (or a game crashed or hung), 2 when the games could not be played (a
// firmware image that cannot run) or the report could not be written.
int RunSoak(const SoakOptions& options);

// Reads the reports of a soak's shards and prints the whole soak's failing games and
// figures as one run would; writes them as a report too unless `report_path` is empty.
// The exit status as RunSoak's; 2 also when the reports are not the shards of one soak.
int MergeSoakReports(const std::vector<std::string>& paths, const std::string& report_path);

// The wall time a game of `game_ns` of virtual time may take: `slowest`, the most wall
// seconds per virtual second among the games played so far (unset before the first).
double GameLimitSeconds(uint64_t game_ns, std::optional<double> slowest);

// One game on a fresh board, checked; nullopt with `error` set when the board cannot
// be made.
std::optional<std::vector<sim::soak::Breach>> PlayMatch(const SoakBoard& board, const sim::scenario::Scenario& scenario,
                                                        std::string& error);

// "BROKEN [5] query clock: ..." for each breach, then a count; nothing when there is none.
void ReportBreaches(std::FILE* out, const std::vector<sim::soak::Breach>& breaches);
// "BROKEN [1] game clock: no 0x09: ...", as ReportBreaches prints it.
std::string BreachLine(const sim::soak::Breach& breach);

}  // namespace leader_sim
