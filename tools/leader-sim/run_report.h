// The end of a run of leader-sim: the summary, the expectations' and the invariants'
// outcome, the JUnit report, the files that could not be written, and the exit status
// they make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "session.h"
#include "sim/board/leader_board.h"
#include "sim/scenario/scenario.h"

namespace leader_sim {

constexpr int kExpectationFailed = 1;
constexpr int kUsageError = 2;
constexpr int kExpectationUndecided = 3;  // the run stopped before the scenario's duration

// What decides the exit status.
struct RunOutcome {
  ExpectationTally tally;
  bool invariants_broken = false;
  bool invariants_undecided = false;
  std::vector<std::string> write_errors;  // outputs that could not be written in full
  int stop_signal = 0;                    // the signal that stopped the run, or 0
};

struct ReportOptions {
  std::string scenario_path;  // for the JUnit report; empty for the built-in demo
  std::string junit_path;
  sim::OutputOptions output_options;  // how the JUnit file is written, as the other outputs
  uint64_t seed;
  bool quiet = false;
  bool verbose = false;
  bool stats = false;
  double wall_seconds = 0;
  double gdb_held_seconds = 0;  // of wall_seconds: the speed leaves them out
  std::time_t started_at = 0;
};

// After the session's Finish(): prints the summary (unless quiet), the run's statistics
// (if asked for), the expectations, the invariants of a match and the write errors on
// `out`, and writes the JUnit report.
RunOutcome Report(std::FILE* out, const Session& session, sim::LeaderBoard& board, const sim::scenario::Scenario& scenario,
                  const ReportOptions& options);

// 128 + the signal, as a shell reports it; 2 when an output was not written in full (no
// output is reported as written unless it was); 1 for a failed expectation or a broken
// invariant; 3 for undecided ones unless they are allowed; else 0.
int ExitStatus(const RunOutcome& outcome, bool allow_undecided);

}  // namespace leader_sim
