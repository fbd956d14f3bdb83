// leader-sim's command line: what a run (or the soak) is asked to do, checked as far as
// it can be without the scenario.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "live_run.h"
#include "session.h"
#include "soak_command.h"

namespace leader_sim {

struct RunOptions {
  std::string scenario_path;  // empty: the built-in demo game, or an idle board played by hand
  std::string firmware;       // the host image
  std::string image_path;     // instead of it: the image for the chip, on the emulated core
  std::optional<uint16_t> gdb_port;  // with image_path: wait for GDB there (0: any free port)
  std::string web_address;  // --web [ADDRESS:]PORT, read when the run starts
  // --for and --window, read once the scenario is known: a bad scenario is reported
  // first, and the window must lie inside the run.
  std::string duration_text;
  std::string window_text;
  std::optional<uint64_t> seed;  // instead of the scenario's
  bool fast_forward = true;
  bool quiet = false;
  bool verbose = false;
  bool stats = false;  // where the run's time went, after the summary
  bool allow_undecided = false;
  SessionOptions outputs;
  LiveOptions live;
};

// soak --merge: the reports of a soak's shards added up.
struct SoakMerge {
  std::vector<std::string> reports;
  std::string report_path;  // the whole soak's report; empty: none
};

// What the command line asks for: a run, the soak, a merge of its shards' reports, or an
// exit status already decided (after --help or --version, or a usage error printed).
using CommandLine = std::variant<RunOptions, SoakOptions, SoakMerge, int>;

CommandLine ReadCommandLine(int argc, char** argv);

// Prints "leader-sim: MESSAGE" on standard error; returns the usage error's exit status.
int Fail(const std::string& message);

}  // namespace leader_sim
