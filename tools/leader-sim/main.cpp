// leader-sim: the leader board in virtual time. Plays a scenario (or the built-in demo
// game) on the simulated board, shows the firmware's console, and can write a JSON Lines
// trace, a VCD waveform and an SVG picture of the run; a scenario's expectations decide
// the exit status.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "junit_report.h"
#include "live_run.h"
#include "run_stats.h"
#include "session.h"
#include "soak_command.h"
#include "sim/board/leader_board.h"
#include "sim/emulator/emulator.h"
#include "sim/emulator/gdb_server.h"
#include "sim/core/duration.h"
#include "sim/core/time_range.h"
#include "sim/peripherals/peripherals.h"
#include "sim/scenario/scenario.h"
#include "web/web_run.h"

namespace leader_sim {
extern const char* const kDemoScenario;  // scenarios/demo-game.yaml, built in
}

namespace {

constexpr int kExpectationFailed = 1;
constexpr int kUsageError = 2;
constexpr int kExpectationUndecided = 3;  // the run stopped before the scenario's duration

// The board's firmware, found from this program's own file: bin/firmware/ beside it in
// the build tree, or the installed tree's firmware directory (lib/leader-sim/ beside
// bin/), wherever that tree was installed or moved to.
std::string DefaultFirmware() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path bin = fs::read_symlink("/proc/self/exe", error).parent_path();
  const std::string name = std::string(LEADER_SIM_DEFAULT_FIRMWARE) + ".so";
  const fs::path built = bin / "firmware" / name;
  const fs::path installed_dir = (bin / LEADER_SIM_INSTALLED_FIRMWARE_DIR).lexically_normal();
  if (!fs::exists(built, error) && fs::is_directory(installed_dir, error)) return (installed_dir / name).string();
  return built.string();
}

// An option that takes a file name followed by another option ("--trace --quiet") would
// otherwise take that option as the file's name.
std::string NotAnOption(const std::string& path) {
  if (!path.empty() && path.front() == '-') return "expected a file name, got \"" + path + "\" (for a file of that name, write ./" + path + ")";
  return "";
}

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "leader-sim: %s\n", message.c_str());
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"leader-sim: the leader board of the robot, simulated at register level in virtual time.\n"
               "Plays SCENARIO (a YAML file), or the built-in demo game when none is given."};
  app.footer(
      "Examples:\n"
      "  leader-sim                               play the demo game at full speed\n"
      "  leader-sim scenarios/dunk.yaml           play a scenario and check its expectations\n"
      "  leader-sim scenarios/dunk.yaml --quiet --junit dunk.xml   for CI: failures only, and a JUnit report\n"
      "  leader-sim --for 20s --trace run.jsonl   the first 20 s of the demo, traced\n"
      "  leader-sim --vcd run.vcd --picture run.svg   a waveform for GTKWave and a picture\n"
      "  leader-sim --picture part.svg --window 30s..45s   a picture of 30 s to 45 s of the demo\n"
      "  echo -n q | leader-sim --for 3s          type 'q' on the console\n"
      "  leader-sim --interactive                 the board in real time: type on its console,\n"
      "                                           Ctrl-] then d/l press Dunk/Load, r/b/o beacon, R reset, ? help\n"
      "  leader-sim --uart pty                    the console on a pseudo-terminal, for picocom or screen\n"
      "  leader-sim --web 8080                    the board as a page: open http://127.0.0.1:8080/ in a browser\n"
      "  leader-sim --interactive --record t.yaml   what you do, saved as a scenario that replays it\n"
      "  leader-sim --uart pty --wait             the same, powered on once a terminal attaches\n"
      "  leader-sim soak --games 1000             random matches, each checked against a game's invariants\n"
      "                                           (leader-sim soak --help)\n"
      "\n"
      "Exit status: 0 when every expectation passed; 1 when an expectation failed; 2 for a usage\n"
      "error, a bad scenario file, or an output file that could not be written in full (a full\n"
      "disk); 3 when no expectation failed but some were left undecided by a run cut short before\n"
      "the scenario's duration (--for shorter than it, a quit key), 0 for that with\n"
      "--allow-undecided; 128+N when signal N stopped the run (Ctrl-C: 130; the files are written\n"
      "and the expectations reported all the same). A run that reaches the scenario's duration\n"
      "decides every expectation. In --interactive, Ctrl-C is a key that quits like Ctrl-] q.");
  std::string scenario_path;
  std::string firmware = DefaultFirmware();
  std::string image_path;
  int gdb_port = -1;
  std::string duration_text;
  leader_sim::SessionOptions outputs;
  bool no_warp = false;
  bool quiet = false;
  bool allow_undecided = false;
  uint64_t seed = 0;
  bool seed_given = false;
  leader_sim::LiveOptions live_options;
  std::string uart = "stdio";
  app.add_option("scenario", scenario_path,
                 "scenario file (YAML); default: the built-in demo game, or with --interactive or --uart pty "
                 "an idle board that runs until it is stopped");
  app.add_option("--for", duration_text, "virtual time to run, with a unit: ns, us, ms, s, min (default: the scenario's duration)");
  CLI::Option* firmware_option = app.add_option("--firmware", firmware, "host firmware image to run")
                                      ->capture_default_str()
                                      ->check(NotAnOption);
  app.add_option("--image", image_path,
                 "run the image for the chip (leader.elf) instruction by instruction on the emulated MIPS core "
                 "instead of a host firmware image")
      ->excludes(firmware_option)
      ->check(NotAnOption);
  app.add_option("--gdb", gdb_port,
                 "with --image: wait for GDB on 127.0.0.1:PORT (gdb-multiarch: target remote :PORT) and let it "
                 "run the core; 0 picks a free port")
      ->check(CLI::Range(0, 65535));
  app.add_option("--trace", outputs.trace_path, "write a JSON Lines trace of the run to FILE")->check(NotAnOption);
  app.add_option("--vcd", outputs.vcd_path, "write a VCD waveform of the board's pins to FILE")->check(NotAnOption);
  // The register access log.
  std::string registers_filter;
  CLI::Option* registers_option =
      app.add_option("--registers", outputs.registers_path,
                     "write every register read and write of the firmware to FILE (JSON Lines)")
          ->check(NotAnOption);
  app.add_option("--registers-filter", registers_filter,
                 "keep only the registers whose names match these glob patterns, comma-separated ('SPI1*,IC3*')")
      ->needs(registers_option);
  CLI::Option* picture_option =
      app.add_option("--picture", outputs.picture_path, "draw an SVG timeline of the run to FILE")->check(NotAnOption);
  std::string window_text;
  app.add_option("--window", window_text,
                 "draw only FROM..TO of the run in the picture, times with a unit (30s..45s; 30s.. to the end, "
                 "..45s from power-on)")
      ->needs(picture_option);
  app.add_flag("--no-warp", no_warp, "turn idle fast-forward off (same results, slower)");
  app.add_flag("--quiet", quiet,
               "print only what failed (failed and undecided expectations, broken invariants, errors): no console, "
               "summary, tally or progress; the exit status says the rest");
  app.add_flag("--allow-undecided", allow_undecided,
               "exit 0, not 3, when a run cut short (--for shorter than the scenario, a quit key) leaves "
               "expectations undecided and none failed");
  app.add_option("--seed", seed, "seed for contact bounce, beacon jitter and dropouts and the follower's garbage (default: the scenario's)")
      ->check(CLI::Range(uint64_t{0}, uint64_t{INT64_MAX}))  // as in a scenario; -1 would wrap round
      ->each([&](const std::string&) { seed_given = true; });
  app.add_flag("--realtime", live_options.realtime, "let virtual time follow the wall clock");
  app.add_flag("--interactive", live_options.interactive,
               "the board in real time on this terminal: keys go to its console, Ctrl-] then a letter acts on "
               "the board (Ctrl-] ? lists them)");
  app.add_option("--uart", uart, "the console on stdio (standard input and output) or on a pty "
                                 "(a pseudo-terminal for picocom or screen; runs in real time)")
      ->check(CLI::IsMember({"stdio", "pty"}))
      ->capture_default_str();
  // The board as a page in a browser.
  std::string web_text;
  app.add_option("--web", web_text,
                 "serve the board as a page on [ADDRESS:]PORT (127.0.0.1 unless an address is given; 0 picks a free "
                 "port): see it and drive it from a browser")
      ->excludes("--interactive")
      ->excludes("--realtime");
  app.add_option("--record", outputs.record_path,
                 "write the run to FILE at its end as a scenario: its stimuli (the scenario's, and what was done by hand "
                 "with --interactive or --web) at their virtual times, and what the board answered as expectations")
      ->check(NotAnOption);
  // Board fidelity for a person at the console.
  bool timestamps = false;
  app.add_flag("--timestamps", timestamps,
               "prefix each console line shown on standard output with its virtual time, [   12.345] (seconds, ms)");
  app.add_flag("--wait", live_options.wait_for_terminal,
               "with --uart pty: power the board on only once a terminal program has attached to the pseudo-terminal, "
               "so that it sees the start-up banner");
  // Reports for CI: the outcome as JUnit XML, and each passed expectation with what met it.
  std::string junit_path;
  bool verbose = false;
  app.add_option("--junit", junit_path,
                 "write the expectations' outcome to FILE as JUnit XML: one test case per expectation, "
                 "failures with their text, undecided ones skipped")
      ->check(NotAnOption);
  app.add_flag("--verbose", verbose, "also list each passed expectation with the moment that met it")
      ->excludes(app.get_option("--quiet"));
  bool stats = false;
  app.add_flag("--stats", stats,
               "after the summary, say where the run's time went: events by kind, fast-forward jumps and the "
               "share of virtual time skipped, register accesses, interrupts (and the instructions under --image)");
  app.set_version_flag("--version", std::string("leader-sim ") + LEADER_SIM_VERSION);

  leader_sim::SoakOptions soak;
  soak.board.path = firmware;
  soak.jobs = std::max(1u, std::thread::hardware_concurrency());
  CLI::App* soak_command = app.add_subcommand(
      "soak", "Play random matches, one per seed, and check the invariants of a game on each; a failing game's "
              "scenario is written out for `leader-sim FILE` to replay.");
  soak_command->footer(
      "Examples:\n"
      "  leader-sim soak                                 100 games, seeds 1 to 100, on every core\n"
      "  leader-sim soak --games 1000 --jobs $(nproc)    a long run\n"
      "  leader-sim soak --games 1 --seed 4711           game 4711 again\n"
      "  leader-sim soak --image build/release/target-images/bin/leader.elf --games 8   under the image for the chip\n"
      "  leader-sim soak --games 1000 --shard 2/4 --report shard2.json   a quarter of a soak, on one machine of four\n"
      "  leader-sim soak --merge shard1.json shard2.json shard3.json shard4.json   the whole soak's figures\n"
      "\n"
      "Exit status: 0 when every game was played and no invariant broke, 1 when one broke or a game\n"
      "crashed or hung, 2 for a usage error, a firmware image that cannot run, a report that\n"
      "cannot be written or (--merge) reports that are not the shards of one soak.");
  soak_command->add_option("--games", soak.games, "number of games")->capture_default_str()->check(CLI::Range(uint64_t{1}, uint64_t{1'000'000'000}));
  soak_command->add_option("--seed", soak.seed, "seed of the first game; game i has the seed SEED + i")
      ->capture_default_str()
      ->check(CLI::Range(uint64_t{0}, uint64_t{INT64_MAX}));
  soak_command->add_option("--jobs", soak.jobs, "worker processes (default: one per core)")->check(CLI::Range(1u, 4096u));
  soak_command->add_option("--out", soak.out_dir, "directory for the failing games' scenario files")->capture_default_str();
  CLI::Option* soak_firmware = soak_command->add_option("--firmware", soak.board.path, "host firmware image to run")
                                   ->capture_default_str()
                                   ->check(NotAnOption);
  std::string soak_image;
  soak_command
      ->add_option("--image", soak_image,
                   "play the games under the image for the chip (leader.elf) on the emulated MIPS core instead of a "
                   "host firmware image")
      ->excludes(soak_firmware)
      ->check(NotAnOption);
  std::string shard_text;
  soak_command->add_option("--shard", shard_text,
                           "play shard K of N (games i with i mod N = K - 1), for a soak spread over N jobs; "
                           "--merge adds up their reports");
  std::string game_limit_text;
  soak_command->add_option("--game-limit", game_limit_text,
                           "wall time a game may take before it is reported as hung and its worker killed, with a "
                           "unit (90s, 5min; default: ten times the slowest pace of the games so far, at least 1 min)");
  soak_command->add_option("--report", soak.report_path, "write the soak's figures and failing games to FILE (JSON)")
      ->check(NotAnOption);
  std::vector<std::string> merge_paths;
  CLI::Option* merge_option =
      soak_command->add_option("--merge", merge_paths,
                               "add up the reports of a soak's shards (--report of each) and print the whole soak's "
                               "failing games and figures; plays nothing");
  for (const char* playing : {"--games", "--seed", "--jobs", "--out", "--firmware", "--image", "--shard", "--game-limit"}) {
    merge_option->excludes(soak_command->get_option(playing));
  }
  uint64_t stop_in_seed = 0;
  soak_command->add_option("--stop-in-seed", stop_in_seed, "for tests: the worker of this seed's game stops itself")
      ->group("");  // hidden
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail(e.what());
  }
  if (soak_command->parsed()) {
    if (soak.seed > static_cast<uint64_t>(INT64_MAX) - (soak.games - 1)) {
      return Fail("soak: --seed plus --games goes beyond the largest seed, " + std::to_string(INT64_MAX));
    }
    const auto options = app.get_options();
    if (std::any_of(options.begin(), options.end(), [](const CLI::Option* option) { return option->count() > 0; })) {
      return Fail("soak: give soak's options after it; the options of a single run do not apply to it");
    }
    if (!merge_paths.empty()) return leader_sim::MergeSoakReports(merge_paths, soak.report_path);
    if (!soak_image.empty()) soak.board = {soak_image, true};
    if (!shard_text.empty()) {
      unsigned long long k = 0, n = 0;
      int used = 0;
      if (std::sscanf(shard_text.c_str(), "%llu/%llu%n", &k, &n, &used) != 2 || used != static_cast<int>(shard_text.size()) ||
          shard_text.find_first_of("+- ") != std::string::npos || n == 0 || k == 0 || k > n || n > 1'000'000) {
        return Fail("soak: --shard: expected K/N with 1 <= K <= N <= 1000000, such as 2/4, got \"" + shard_text + "\"");
      }
      soak.shard = static_cast<uint32_t>(k);
      soak.shards = static_cast<uint32_t>(n);
    }
    if (!game_limit_text.empty()) {
      const sim::ParsedDuration limit = sim::ParseDuration(game_limit_text);
      if (!limit.error.empty()) return Fail("soak: --game-limit: " + limit.error);
      if (limit.nanoseconds == 0) return Fail("soak: --game-limit: the limit must be above 0");
      soak.game_limit_s = static_cast<double>(limit.nanoseconds) / 1e9;
    }
    if (soak_command->count("--stop-in-seed") > 0) soak.stop_in_seed = stop_in_seed;
    return leader_sim::RunSoak(soak);
  }

  if (app.count("--registers-filter") > 0) {
    std::string why;
    const auto filter = sim::RegisterFilter::Parse(registers_filter, why);
    if (!filter) return Fail("--registers-filter: " + why);
    outputs.registers_filter = *filter;
  }

  live_options.console_pty = uart == "pty";
  const bool on_web = !web_text.empty();
  if (on_web && live_options.console_pty) return Fail("--web shows the console on the page: not with --uart pty");
  if (live_options.wait_for_terminal && !live_options.console_pty) {
    return Fail("--wait waits for a terminal on the console's pseudo-terminal: give it with --uart pty");
  }
  if (timestamps && live_options.console_pty) {
    return Fail("--timestamps stamps the console shown on standard output; with --uart pty it is on the pseudo-terminal");
  }
  outputs.console_timestamps = timestamps;
  const bool by_hand = live_options.interactive || live_options.console_pty || on_web;
  const sim::scenario::ParseResult parsed =
      !scenario_path.empty() ? sim::scenario::ParseFile(scenario_path)
      : by_hand              ? sim::scenario::ParseResult{leader_sim::IdleBoard(), ""}
                             : sim::scenario::ParseText(leader_sim::kDemoScenario, "demo-game.yaml");
  if (!parsed.scenario) return Fail(parsed.error);
  // A page may load another scenario: the run's own copy, which its session reads.
  sim::scenario::Scenario scenario = *parsed.scenario;
  uint64_t end_ns = scenario.duration_ns;
  if (!duration_text.empty()) {
    const sim::ParsedDuration duration = sim::ParseDuration(duration_text);
    if (!duration.error.empty()) return Fail("--for: " + duration.error);
    if (duration.nanoseconds == 0) return Fail("--for: the time to run must be above 0");
    end_ns = duration.nanoseconds;
  }

  if (!window_text.empty()) {
    const sim::ParsedTimeRange window = sim::ParseTimeRange(window_text);
    if (!window.error.empty()) return Fail("--window: " + window.error);
    if (const std::string outside = sim::TimeRangeOutsideRun(window, end_ns); !outside.empty()) return Fail("--window: " + outside);
    outputs.picture_from_ns = window.from_ns;
    outputs.picture_to_ns = window.to_ns;
  }

  std::string error;
  // The page's server first: a port in use stops the run before anything is loaded.
  std::unique_ptr<leader_sim::web::WebRun> web;
  if (on_web) {
    const std::optional<leader_sim::web::WebAddress> where = leader_sim::web::ParseWebAddress(web_text, error);
    if (!where) return Fail("--web: " + error);
    web = leader_sim::web::WebRun::Start(*where, error);
    if (!web) return Fail(error);
  }
  sim::LeaderBoard::Options board_options;
  board_options.fast_forward = !no_warp;
  board_options.seed = seed_given ? seed : scenario.seed;
  auto make_board = [&](std::string& why) {
    return image_path.empty() ? sim::LeaderBoard::Create(firmware, board_options, why)
                              : sim::LeaderBoard::CreateFromImage(image_path, board_options, why);
  };
  std::unique_ptr<sim::LeaderBoard> board = make_board(error);
  if (!board) return Fail(error);
  outputs.echo_console = !quiet && !live_options.console_pty;
  outputs.input_paths = {image_path.empty() ? firmware : image_path, scenario_path};
  outputs.junit_path = junit_path;
  outputs.match_invariants = scenario.invariants == sim::scenario::Invariants::kMatch;
  outputs.recordable = on_web;
  outputs.seed = board_options.seed;
  std::unique_ptr<leader_sim::Session> session = leader_sim::Session::Create(*board, scenario, outputs, error);
  if (!session) return Fail(error);
  session->set_end_ns(end_ns);
  // The first reset of each cause as it happens; the summary counts them all (a firmware
  // in a reset loop resets a hundred thousand times a second).
  auto report_resets = [quiet](sim::LeaderBoard& on) {
    if (quiet) return;
    on.log().Subscribe([told = std::set<std::string>{}](const sim::TraceRecord& record) mutable {
      const auto* reset = record.As<sim::trace::Reset>();
      if (reset == nullptr || told.size() > sim::GameTimeline::kCauses || !told.insert(reset->cause).second) return;
      std::fflush(stdout);
      std::fprintf(stderr, "leader-sim: processor reset: %s\n", reset->cause.c_str());
    });
  };
  report_resets(*board);
  if (web) {
    // A scenario loaded from the page (or the same one again) plays on a new board from
    // power-on, with the same options; the files named on the command line are the last run's.
    web->set_demo(leader_sim::kDemoScenario);
    web->set_rebuild([&](sim::scenario::Scenario next, const std::string& label, std::string& why) {
      session.reset();
      board.reset();
      scenario = std::move(next);
      scenario_path = label;
      end_ns = scenario.duration_ns;
      board_options.seed = seed_given ? seed : scenario.seed;
      outputs.seed = board_options.seed;
      outputs.input_paths = {image_path.empty() ? firmware : image_path};
      outputs.match_invariants = scenario.invariants == sim::scenario::Invariants::kMatch;
      board = make_board(why);
      if (!board) return false;
      session = leader_sim::Session::Create(*board, scenario, outputs, why);
      if (!session) return false;
      session->set_end_ns(end_ns);
      report_resets(*board);
      web->Attach(*board, *session, scenario, label, end_ns, !image_path.empty());
      return true;
    });
    web->Attach(*board, *session, scenario, scenario_path, end_ns, !image_path.empty());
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
  if (gdb_port >= 0) {
    if (image_path.empty()) return Fail("--gdb needs --image: the debugger runs the image for the chip");
    std::unique_ptr<sim::emulator::GdbServer> server =
        sim::emulator::GdbServer::Listen(static_cast<uint16_t>(gdb_port), error);
    if (!server) return Fail(error);
    std::fprintf(stderr, "leader-sim: waiting for GDB on 127.0.0.1:%u (gdb-multiarch %s -ex 'target remote :%u')\n",
                 server->port(), image_path.c_str(), server->port());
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
    server->Serve(*board->emulator(), [&] {
      const auto slice_start = std::chrono::steady_clock::now();
      if (web) web->SetGdb(GdbState::kRuns);
      session->RunUntil(std::min(end_ns, session->now_ns() + slice_ns));
      std::fflush(stdout);
      if (web) web->AfterSlice();
      running += std::chrono::steady_clock::now() - slice_start;
      return session->now_ns() < end_ns;
    });
    gdb_held = std::chrono::duration<double>(std::chrono::steady_clock::now() - serve_start - running).count();
    if (web) web->SetGdb(GdbState::kNone);
  }

  live_options.console_on_stdout = outputs.echo_console;
  live_options.progress = !quiet;
  std::unique_ptr<leader_sim::LiveRun> live;
  if (!web) {
    live = leader_sim::LiveRun::Start(*board, live_options, end_ns, error);
    if (!live) return Fail(error);
  }
  if (web) {
    web->Play();
    web->Close();
    if (!web->fatal_error().empty()) return Fail(web->fatal_error());
  } else {
    live->Play(*session, end_ns);
    live->Close();
  }
  session->Finish();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  if (!quiet) session->PrintSummary(stderr, wall, gdb_held);
  // Rates per second of the run's own work: the time gdb held it left out, as in the summary.
  if (stats) std::fputs(leader_sim::FormatRunStats(leader_sim::CollectRunStats(*board, wall - gdb_held)).c_str(), stderr);
  const auto verbosity = quiet ? leader_sim::Verbosity::kQuiet
                         : verbose ? leader_sim::Verbosity::kVerbose : leader_sim::Verbosity::kNormal;
  const std::vector<sim::scenario::Outcome>& outcomes = session->outcomes();
  const leader_sim::ExpectationTally tally = session->ReportExpectations(stderr, outcomes, verbosity);
  std::vector<leader_sim::JUnitCase> junit_cases = leader_sim::ExpectationCases(outcomes);
  bool invariants_broken = false;
  bool invariants_undecided = false;
  if (scenario.invariants == sim::scenario::Invariants::kMatch) {
    if (board->now_ns() >= scenario.duration_ns) {
      const auto breaches = session->Breaches();
      leader_sim::ReportBreaches(stderr, breaches);
      const std::string unchecked = session->Unchecked();
      if (!quiet || !breaches.empty()) {
        std::fprintf(stderr, "match invariants: %s%s\n",
                     breaches.empty() ? "all kept" : (std::to_string(breaches.size()) + " breaches").c_str(),
                     unchecked.empty() ? "" : ("; not checked: " + unchecked).c_str());
      }
      invariants_broken = !breaches.empty();
      const auto cases = leader_sim::InvariantsCases(breaches, session->timeline());
      junit_cases.insert(junit_cases.end(), cases.begin(), cases.end());
    } else {
      // A game's invariants speak of the whole game (one 0x09, 138 s after the start).
      std::fprintf(stderr, "match invariants: undecided (the run stopped before the scenario's duration)\n");
      invariants_undecided = true;
      junit_cases.push_back(leader_sim::UndecidedInvariantsCase());
    }
  }
  std::vector<std::string> write_errors = session->write_errors();
  if (!junit_path.empty()) {
    const leader_sim::JUnitRun run{scenario, scenario_path, board_options.seed, board->now_ns(), started_at, wall,
                                   session->GameProperties()};
    const std::string junit_error = leader_sim::WriteJUnit(junit_path, run, std::move(junit_cases));
    if (!junit_error.empty()) write_errors.push_back(junit_error);
  }
  for (const std::string& write_error : write_errors) std::fprintf(stderr, "leader-sim: %s\n", write_error.c_str());
  // As a shell reports it; on the page, a signal after the run reached its end only ends the serving.
  const int stop_signal = web ? web->stop_signal() : live->stop_signal();
  if (stop_signal != 0) return 128 + stop_signal;
  if (!write_errors.empty()) return kUsageError;  // no output reported as written unless it was
  if (tally.failed > 0 || invariants_broken) return kExpectationFailed;
  return (tally.undecided > 0 || invariants_undecided) && !allow_undecided ? kExpectationUndecided : 0;
}
