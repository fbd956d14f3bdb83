// The figures of a soak, or of one shard of it: what a run prints at its end, what
// `--report FILE` keeps as JSON, and what `soak --merge` adds up from the shards' files
// into the figures of the whole soak.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/soak/match_invariants.h"

namespace leader_sim {

// The games of a soak: game i (from 0 to games - 1) has the seed first_seed + i, and
// shard K of N plays the games with i % N == K - 1.
struct SoakPlan {
  uint64_t first_seed = 1;
  uint64_t games = 0;
  uint32_t shard = 1, shards = 1;  // a merged report: shard 0 ("all") of N

  // How many games the shard plays, and its j-th (from 0) as a game index.
  uint64_t ShareSize() const;
  uint64_t GameOf(uint64_t j) const { return (shard - 1) + j * shards; }
  bool operator==(const SoakPlan&) const = default;
};

struct SoakFailure {
  enum class Kind { kBroken, kCrashed, kHung };
  uint64_t seed = 0;
  Kind kind = Kind::kBroken;
  unsigned invariants = 0;  // bit i: invariant i broke
  std::string account;      // the one-line account printed after the seed
  std::string file;         // the scenario written out; empty if it could not be
  bool operator==(const SoakFailure&) const = default;
};

struct SoakReport {
  SoakPlan plan;
  std::string backend;   // "host" or "image"
  std::string firmware;  // the file played
  uint32_t firmware_crc = 0;
  // Games with an outcome: a result, a crash of the simulator, or a hang.
  uint64_t played = 0;
  uint64_t failed = 0;  // of them: an invariant broken, the simulator died, or hung
  uint64_t crashed = 0, hung = 0;
  std::array<uint64_t, sim::soak::kInvariantCount + 1> broken{};  // by invariant, [0] unused
  // Wall time, and wall time times the cores the workers had, summed over shards.
  double wall_s = 0, core_s = 0;
  unsigned jobs = 0;
  std::vector<SoakFailure> failures;  // by seed

  // Every game of the plan has an outcome.
  bool Complete() const { return played == plan.ShareSize(); }
  double GamesPerCoreSecond() const { return core_s > 0 ? static_cast<double>(played) / core_s : 0; }
};

// "FAILED seed 4: [1 game clock] ... -> soak-failures/soak-4.yaml", as the run prints it.
std::string FailureLine(const SoakFailure& failure);
// The summary: games, failures, the share of each invariant, the speed.
void PrintSummary(std::FILE* out, const SoakReport& report, const std::string& out_dir);

std::string ToJson(const SoakReport& report);
// nullopt with `error` set when the text is no soak report.
std::optional<SoakReport> FromJson(const std::string& text, std::string& error);
// The report of a whole soak from the reports of all of its shards; nullopt with `error`
// set when they are not the N shards of one soak of one firmware, each once.
std::optional<SoakReport> Merge(const std::vector<SoakReport>& shards, std::string& error);

}  // namespace leader_sim
