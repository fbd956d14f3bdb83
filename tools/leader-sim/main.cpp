// leader-sim: the leader board in virtual time. Plays a scenario (or the built-in demo
// game) on the simulated board, shows the firmware's console, and can write a JSON Lines
// trace, a VCD waveform and an SVG picture of the run; a scenario's expectations decide
// the exit status.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "command_line.h"
#include "live_run.h"
#include "run_report.h"
#include "session.h"
#include "soak_command.h"
#include "sim/board/leader_board.h"
#include "sim/core/duration.h"
#include "sim/core/time_range.h"
#include "sim/emulator/emulator.h"
#include "sim/emulator/gdb_server.h"
#include "sim/scenario/scenario.h"

namespace leader_sim {
extern const char* const kDemoScenario;  // scenarios/demo-game.yaml, built in
}

namespace {

using leader_sim::Fail;

// Plays the run the command line asks for; returns the exit status.
int Run(leader_sim::RunOptions options) {
  leader_sim::SessionOptions& outputs = options.outputs;
  leader_sim::LiveOptions& live_options = options.live;
  const bool by_hand = live_options.interactive || live_options.console_pty;
  const sim::scenario::ParseResult parsed =
      !options.scenario_path.empty() ? sim::scenario::ParseFile(options.scenario_path)
      : by_hand                      ? sim::scenario::ParseResult{leader_sim::IdleBoard(), ""}
                                     : sim::scenario::ParseText(leader_sim::kDemoScenario, "demo-game.yaml");
  if (!parsed.scenario) return Fail(parsed.error);
  const sim::scenario::Scenario& scenario = *parsed.scenario;
  uint64_t end_ns = scenario.duration_ns;
  if (!options.duration_text.empty()) {
    const sim::ParsedDuration duration = sim::ParseDuration(options.duration_text);
    if (!duration.error.empty()) return Fail("--for: " + duration.error);
    if (duration.nanoseconds == 0) return Fail("--for: the time to run must be above 0");
    end_ns = duration.nanoseconds;
  }
  if (!options.window_text.empty()) {
    const sim::ParsedTimeRange window = sim::ParseTimeRange(options.window_text);
    if (!window.error.empty()) return Fail("--window: " + window.error);
    if (const std::string outside = sim::TimeRangeOutsideRun(window, end_ns); !outside.empty()) return Fail("--window: " + outside);
    outputs.picture_from_ns = window.from_ns;
    outputs.picture_to_ns = window.to_ns;
  }

  std::string error;
  sim::LeaderBoard::Options board_options;
  board_options.fast_forward = options.fast_forward;
  board_options.seed = options.seed.value_or(scenario.seed);
  std::unique_ptr<sim::LeaderBoard> board =
      options.image_path.empty() ? sim::LeaderBoard::Create(options.firmware, board_options, error)
                                 : sim::LeaderBoard::CreateFromImage(options.image_path, board_options, error);
  if (!board) return Fail(error);
  outputs.echo_console = !options.quiet && !live_options.console_pty;
  outputs.input_paths = {options.image_path.empty() ? options.firmware : options.image_path, options.scenario_path};
  std::unique_ptr<leader_sim::Session> session = leader_sim::Session::Create(*board, scenario, outputs, error);
  if (!session) return Fail(error);
  session->set_end_ns(end_ns);
  if (!options.quiet) {
    board->log().Subscribe([](const sim::TraceRecord& record) {
      const auto* reset = record.As<sim::trace::Reset>();
      if (reset == nullptr) return;
      std::fflush(stdout);
      std::fprintf(stderr, "leader-sim: processor reset: %s\n", reset->cause.c_str());
    });
  }

  if (options.gdb_port) {
    std::unique_ptr<sim::emulator::GdbServer> server = sim::emulator::GdbServer::Listen(*options.gdb_port, error);
    if (!server) return Fail(error);
    std::fprintf(stderr, "leader-sim: waiting for GDB on 127.0.0.1:%u (gdb-multiarch %s -ex 'target remote :%u')\n",
                 server->port(), options.image_path.c_str(), server->port());
    const uint64_t slice_ns = 10'000'000;
    server->Serve(*board->emulator(), [&] {
      session->RunUntil(std::min(end_ns, session->now_ns() + slice_ns));
      std::fflush(stdout);
      return session->now_ns() < end_ns;
    });
  }

  live_options.console_on_stdout = outputs.echo_console;
  live_options.progress = !options.quiet;
  std::unique_ptr<leader_sim::LiveRun> live = leader_sim::LiveRun::Start(*board, live_options, end_ns, error);
  if (!live) return Fail(error);
  const auto wall_start = std::chrono::steady_clock::now();
  const std::time_t started_at = std::time(nullptr);
  live->Play(*session, end_ns);
  live->Close();
  session->Finish();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  const leader_sim::ReportOptions report{options.scenario_path, outputs.junit_path, board_options.seed, options.quiet,
                                         options.verbose,       wall,               started_at};
  leader_sim::RunOutcome outcome = leader_sim::Report(stderr, *session, *board, scenario, report);
  outcome.stop_signal = live->stop_signal();
  return leader_sim::ExitStatus(outcome, options.allow_undecided);
}

}  // namespace

int main(int argc, char** argv) {
  leader_sim::CommandLine command = leader_sim::ReadCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&command)) return *status;
  if (const auto* soak = std::get_if<leader_sim::SoakOptions>(&command)) return leader_sim::RunSoak(*soak);
  if (const auto* merge = std::get_if<leader_sim::SoakMerge>(&command)) {
    return leader_sim::MergeSoakReports(merge->reports, merge->report_path);
  }
  return Run(std::move(std::get<leader_sim::RunOptions>(command)));
}
