// A whole 140 s game of the production firmware on the simulated board (the script in
// tests/game_integration/whole_game.h), timed in wall-clock seconds, with and without
// idle fast-forward; then the two runs' JSON Lines traces are compared byte for byte.
//
//   game_bench                   both runs and the comparison
//   game_bench --fast-forward    only the run with fast-forward
//   game_bench --fast-forward --repeat 10
//                                ten runs with fast-forward, then the best and the median
//                                (on a shared machine the best run is the least disturbed)
//   game_bench --trace FILE      also writes the fast-forward run's JSON Lines trace
#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/leader_board.h"
#include "sim/core/output_file.h"
#include "sim/core/trace_writer.h"
#include "whole_game.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Run {
  bool ok = false;
  double wall_s = 0;
  double cpu_s = 0;  // of this process: what a busy machine's other work does not add
  double virtual_s = 0;
  uint64_t accesses = 0;
  double fast_forwarded = 0;  // fraction of virtual time skipped
  std::vector<std::string> trace;
};

Run PlayWholeGame(const std::string& firmware, bool fast_forward) {
  Run run;
  std::string error;
  auto board = sim::LeaderBoard::Create(firmware, {.fast_forward = fast_forward}, error);
  if (!board) {
    std::fprintf(stderr, "game_bench: %s\n", error.c_str());
    return run;
  }
  board->log().set_keep(false);
  board->log().Subscribe([&run, &board](const sim::TraceRecord& record) {
    run.trace.push_back(sim::trace::JsonLine(record, board->chip().clocks()));
  });
  gamescript::Script script(*board, gamescript::WholeGame());
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = CpuSeconds();
  board->RunUntil(gamescript::kWholeGameNs);
  board->Finish();
  run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_s = CpuSeconds() - cpu_start;
  run.virtual_s = static_cast<double>(board->now_ns()) / 1e9;
  run.accesses = board->chip().accesses();
  run.fast_forwarded = static_cast<double>(board->chip().fast_forwarded_cycles()) / static_cast<double>(board->now());
  run.ok = true;
  return run;
}

void Report(const char* name, const Run& run) {
  std::printf("%-22s %7.2f s virtual  %7.3f s wall (%5.0fx real time)  %7.3f s CPU (%5.0fx)  %7.1f M accesses  %5.1f %% skipped\n",
              name, run.virtual_s, run.wall_s, run.virtual_s / run.wall_s, run.cpu_s, run.virtual_s / run.cpu_s,
              static_cast<double>(run.accesses) / 1e6, 100.0 * run.fast_forwarded);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"game_bench: a whole game of the production firmware, with and without idle fast-forward."};
  std::string firmware = std::string(LEADER_FIRMWARE_DIR) + "/leader.so";
  bool only_fast = false;
  int repeat = 1;
  std::string trace_path;
  app.add_option("--firmware", firmware, "host firmware image")->capture_default_str();
  app.add_flag("--fast-forward", only_fast, "run only with fast-forward (skips the slow run and the comparison)");
  app.add_option("--repeat", repeat, "runs with fast-forward, reported one by one and as best and median")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--trace", trace_path, "write the trace of the run with fast-forward to FILE (JSON Lines)");
  CLI11_PARSE(app, argc, argv);

  std::vector<double> ratios;
  Run fast;
  for (int i = 0; i < repeat; ++i) {
    fast = PlayWholeGame(firmware, true);
    if (!fast.ok) return 1;
    Report("with fast-forward", fast);
    ratios.push_back(fast.virtual_s / fast.wall_s);
  }
  if (repeat > 1) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("with fast-forward, %d runs: best %.0fx, median %.0fx, worst %.0fx real time\n", repeat,
                ratios.back(), ratios[ratios.size() / 2], ratios.front());
  }
  if (!trace_path.empty()) {
    sim::OutputFile out(trace_path);
    for (const std::string& line : fast.trace) out << line << '\n';
    out.Close();
    if (!out.ok()) {
      std::fprintf(stderr, "game_bench: cannot write the trace file %s: %s\n", trace_path.c_str(), out.error().c_str());
      return 1;
    }
  }
  if (only_fast) return 0;
  const Run slow = PlayWholeGame(firmware, false);
  if (!slow.ok) return 1;
  Report("without fast-forward", slow);

  size_t first_difference = 0;
  while (first_difference < fast.trace.size() && first_difference < slow.trace.size() &&
         fast.trace[first_difference] == slow.trace[first_difference]) {
    ++first_difference;
  }
  if (first_difference == fast.trace.size() && first_difference == slow.trace.size()) {
    std::printf("traces: identical, %zu JSON lines\n", fast.trace.size());
    return 0;
  }
  std::printf("traces: DIFFER at line %zu\n  with:    %s\n  without: %s\n", first_difference + 1,
              first_difference < fast.trace.size() ? fast.trace[first_difference].c_str() : "(end)",
              first_difference < slow.trace.size() ? slow.trace[first_difference].c_str() : "(end)");
  return 1;
}
