// leader-sim: the leader board in virtual time. Plays a scenario (or the built-in demo
// game) on the simulated board, shows the firmware's console, and can write a JSON Lines
// trace, a VCD waveform and an SVG picture of the run; a scenario's expectations decide
// the exit status.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "command_line.h"
#include "live_run.h"
#include "run_report.h"
#include "session.h"
#include "soak_command.h"
#include "sim/board/game_timeline.h"
#include "sim/board/leader_board.h"
#include "sim/core/duration.h"
#include "sim/core/time_range.h"
#include "sim/emulator/emulator.h"
#include "sim/emulator/gdb_server.h"
#include "sim/scenario/scenario.h"
#include "web/web_run.h"

namespace leader_sim {
extern const char* const kDemoScenario;  // scenarios/demo-game.yaml, built in
}

namespace {

using leader_sim::Fail;

// The board and the session played on it; the page makes both again for each scenario
// it loads.
struct Played {
  std::unique_ptr<sim::LeaderBoard> board;
  std::unique_ptr<leader_sim::Session> session;
};

// A fresh board running the run's firmware with a session of `scenario`; false with
// `why` set.
bool Make(const leader_sim::RunOptions& options, const sim::scenario::Scenario& scenario,
          const leader_sim::SessionOptions& outputs, uint64_t seed, uint64_t end_ns, Played& played, std::string& why) {
  sim::LeaderBoard::Options board_options;
  board_options.fast_forward = options.fast_forward;
  board_options.seed = seed;
  played.board = options.image_path.empty() ? sim::LeaderBoard::Create(options.firmware, board_options, why)
                                            : sim::LeaderBoard::CreateFromImage(options.image_path, board_options, why);
  if (!played.board) return false;
  played.session = leader_sim::Session::Create(*played.board, scenario, outputs, why);
  if (!played.session) return false;
  played.session->set_end_ns(end_ns);
  // The first reset of each cause as it happens; the summary counts them all (a firmware
  // in a reset loop resets a hundred thousand times a second).
  if (!options.quiet) {
    played.board->log().Subscribe([told = std::set<std::string>{}](const sim::TraceRecord& record) mutable {
      const auto* reset = record.As<sim::trace::Reset>();
      if (reset == nullptr || told.size() > sim::GameTimeline::kCauses || !told.insert(reset->cause).second) return;
      std::fflush(stdout);
      std::fprintf(stderr, "leader-sim: processor reset: %s\n", reset->cause.c_str());
    });
  }
  return true;
}

// Plays the run the command line asks for; returns the exit status.
int Run(leader_sim::RunOptions options) {
  leader_sim::SessionOptions& outputs = options.outputs;
  leader_sim::LiveOptions& live_options = options.live;
  const bool on_web = !options.web_address.empty();
  const bool by_hand = live_options.interactive || live_options.console_pty || on_web;
  const sim::scenario::ParseResult parsed =
      !options.scenario_path.empty() ? sim::scenario::ParseFile(options.scenario_path)
      : by_hand                      ? sim::scenario::ParseResult{leader_sim::IdleBoard(), ""}
                                     : sim::scenario::ParseText(leader_sim::kDemoScenario, "demo-game.yaml");
  if (!parsed.scenario) return Fail(parsed.error);
  // A page may load another scenario: the run's own copy, which its session reads.
  sim::scenario::Scenario scenario = *parsed.scenario;
  std::string scenario_path = options.scenario_path;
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
  // The page's server first: a port in use stops the run before anything is loaded.
  std::unique_ptr<leader_sim::web::WebRun> web;
  if (on_web) {
    const std::optional<leader_sim::web::WebAddress> where = leader_sim::web::ParseWebAddress(options.web_address, error);
    if (!where) return Fail("--web: " + error);
    web = leader_sim::web::WebRun::Start(*where, error);
    if (!web) return Fail(error);
  }
  const std::string& run_image = options.image_path.empty() ? options.firmware : options.image_path;
  uint64_t seed = options.seed.value_or(scenario.seed);
  outputs.echo_console = !options.quiet && !live_options.console_pty;
  outputs.input_paths = {run_image, scenario_path};
  outputs.seed = seed;
  outputs.match_invariants = scenario.invariants == sim::scenario::Invariants::kMatch;
  outputs.recordable = on_web;
  Played played;
  if (!Make(options, scenario, outputs, seed, end_ns, played, error)) return Fail(error);
  if (web) {
    // A scenario loaded from the page (or the same one again) plays on a new board from
    // power-on, with the same options; the files named on the command line are the last run's.
    web->set_demo(leader_sim::kDemoScenario);
    web->set_rebuild([&](sim::scenario::Scenario next, const std::string& label, std::string& why) {
      played.session.reset();
      played.board.reset();
      scenario = std::move(next);
      scenario_path = label;
      end_ns = scenario.duration_ns;
      seed = options.seed.value_or(scenario.seed);
      outputs.seed = seed;
      outputs.input_paths = {run_image};
      outputs.match_invariants = scenario.invariants == sim::scenario::Invariants::kMatch;
      if (!Make(options, scenario, outputs, seed, end_ns, played, why)) return false;
      web->Attach(*played.board, *played.session, scenario, label, end_ns, !options.image_path.empty());
      return true;
    });
    web->Attach(*played.board, *played.session, scenario, scenario_path, end_ns, !options.image_path.empty());
    std::fflush(stdout);
    std::fprintf(stderr, "leader-sim: the board is on %s (open it in a browser; Ctrl-C ends the run)\n", web->url().c_str());
  }
  // The page's run watches the board (its pins, for the waveform): it lets go of it
  // before the board goes, on every way out.
  const std::unique_ptr<leader_sim::web::WebRun, void (*)(leader_sim::web::WebRun*)> web_closer(
      web.get(), [](leader_sim::web::WebRun* run) { run->Close(); });

  const auto wall_start = std::chrono::steady_clock::now();
  const std::time_t started_at = std::time(nullptr);
  double gdb_held = 0;  // seconds of wall time gdb held the run: the speed leaves them out
  if (options.gdb_port) {
    std::unique_ptr<sim::emulator::GdbServer> server = sim::emulator::GdbServer::Listen(*options.gdb_port, error);
    if (!server) {
      played.session->Discard();
      return Fail(error);
    }
    std::fprintf(stderr, "leader-sim: waiting for GDB on 127.0.0.1:%u (gdb-multiarch %s -ex 'target remote :%u')\n",
                 server->port(), options.image_path.c_str(), server->port());
    const uint64_t slice_ns = 10'000'000;
    using leader_sim::web::GdbState;
    if (web) {
      // The page shows who holds the run and still answers while gdb holds it.
      web->SetGdb(GdbState::kHolds);
      server->set_idle([&] {
        web->SetGdb(GdbState::kHolds);
        web->Service();
      });
    }
    const auto serve_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration running{};
    server->Serve(*played.board->emulator(), [&] {
      const auto slice_start = std::chrono::steady_clock::now();
      if (web) web->SetGdb(GdbState::kRuns);
      played.session->RunUntil(std::min(end_ns, played.session->now_ns() + slice_ns));
      std::fflush(stdout);
      if (web) web->AfterSlice();
      running += std::chrono::steady_clock::now() - slice_start;
      return played.session->now_ns() < end_ns;
    });
    gdb_held = std::chrono::duration<double>(std::chrono::steady_clock::now() - serve_start - running).count();
    if (web) web->SetGdb(GdbState::kNone);
  }

  live_options.console_on_stdout = outputs.echo_console;
  live_options.progress = !options.quiet;
  std::unique_ptr<leader_sim::LiveRun> live;
  if (!web) {
    live = leader_sim::LiveRun::Start(*played.board, live_options, end_ns, error);
    if (!live) {
      played.session->Discard();
      return Fail(error);
    }
  }
  if (web) {
    web->Play();
    web->Close();
    if (!web->fatal_error().empty()) return Fail(web->fatal_error());
  } else {
    live->Play(*played.session, end_ns);
    live->Close();
  }
  played.session->Finish();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  const leader_sim::ReportOptions report{.scenario_path = scenario_path,
                                         .junit_path = outputs.junit_path,
                                         .output_options = outputs.output_options,
                                         .seed = seed,
                                         .quiet = options.quiet,
                                         .verbose = options.verbose,
                                         .stats = options.stats,
                                         .wall_seconds = wall,
                                         .gdb_held_seconds = gdb_held,
                                         .started_at = started_at};
  leader_sim::RunOutcome outcome = leader_sim::Report(stderr, *played.session, *played.board, scenario, report);
  // On the page, a signal after the run reached its end only ends the serving.
  outcome.stop_signal = web ? web->stop_signal() : live->stop_signal();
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
