/*
 * Turns argv into one CommandLine value: the options of a single run, those of a soak, a merge of
 * soak reports, or an exit status when there is nothing to play. Each option is declared together
 * with the variable it fills, so parsing writes straight into `run`, `soak` and a few locals.
 * Checks that depend on an option's value, and some texts with a syntax of their own, come after
 * parsing, on one path for soak and another for a single run. A refused command line prints one
 * message and yields the usage status.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "run_report.h"
#include "sim/core/duration.h"
#include "sim/core/register_log.h"

namespace leader_sim {
namespace {

// The board's firmware, found from this program's own file: bin/firmware/ beside it in
// the build tree, or the installed tree's firmware directory (lib/leader-sim/ beside
// bin/), wherever that tree was installed or moved to.
std::string DefaultFirmware() {
  namespace fs = std::filesystem;
  // The error_code overloads keep a failed lookup from throwing. If the link cannot be read, `bin`
  // is empty and the build tree's candidate becomes a path relative to the current directory.
  std::error_code error;
  const fs::path bin = fs::read_symlink("/proc/self/exe", error).parent_path();
  const std::string name = std::string(LEADER_SIM_DEFAULT_FIRMWARE) + ".so";
  const fs::path built = bin / "firmware" / name;
  // Folds any ".." in the configured directory by text alone, so the path shown in the help and in
  // messages is a short one.
  const fs::path installed_dir = (bin / LEADER_SIM_INSTALLED_FIRMWARE_DIR).lexically_normal();
  // The build tree's image wins when it exists. For the installed tree the directory is tested,
  // not the image in it, so an image missing there is still looked for under its installed path.
  // With neither present the build tree's path is returned.
  if (!fs::exists(built, error) && fs::is_directory(installed_dir, error)) return (installed_dir / name).string();
  return built.string();
}

// An option that takes a file name followed by another option ("--trace --quiet") would
// otherwise take that option as the file's name.
std::string NotAnOption(const std::string& path) {
  // As a CLI11 check, a non-empty result refuses the value and becomes the error text, and an
  // empty one accepts it. "-a.svg" is refused, "./-a.svg" passes.
  if (!path.empty() && path.front() == '-') return "expected a file name, got \"" + path + "\" (for a file of that name, write ./" + path + ")";
  return "";
}

}  // namespace

// Flushes standard output first, so that text printed earlier comes before the message when both
// streams go to the same place. It returns the status so that a caller can print and leave in one
// `return Fail(...)`.
int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "leader-sim: %s\n", message.c_str());
  return kUsageError;
}

// The parser keeps references to the variables declared here, so they have to stay in place until
// parse() has returned. The int results are exit statuses: 0 after help or version text,
// kUsageError from Fail().
CommandLine ReadCommandLine(int argc, char** argv) {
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
  RunOptions run;
  // Has to be set before --firmware is declared, because capture_default_str() copies the value of
  // that moment into the help text.
  run.firmware = DefaultFirmware();
  // -1 means that --gdb was not given; 0 cannot serve for that, since it asks for a free port.
  int gdb_port = -1;
  SessionOptions& outputs = run.outputs;
  bool no_warp = false;
  uint64_t seed = 0;
  bool seed_given = false;
  LiveOptions& live_options = run.live;
  std::string uart = "stdio";
  app.add_option("scenario", run.scenario_path,
                 "scenario file (YAML); default: the built-in demo game, or with --interactive or --uart pty "
                 "an idle board that runs until it is stopped");
  // Kept as text, like --window: neither is parsed in this function, so a malformed time still
  // passes here.
  app.add_option("--for", run.duration_text, "virtual time to run, with a unit: ns, us, ms, s, min (default: the scenario's duration)");
  CLI::Option* firmware_option = app.add_option("--firmware", run.firmware, "host firmware image to run")
                                      ->capture_default_str()
                                      ->check(NotAnOption);
  // The exclusion looks at what was typed, not at values: `run.firmware` holds its default under
  // --image too, and that is no conflict.
  app.add_option("--image", run.image_path,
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
  app.add_option("--window", run.window_text,
                 "draw only FROM..TO of the run in the picture, times with a unit (30s..45s; 30s.. to the end, "
                 "..45s from power-on)")
      ->needs(picture_option);
  app.add_flag("--no-warp", no_warp, "turn idle fast-forward off (same results, slower)");
  app.add_flag("--quiet", run.quiet,
               "print only what failed (failed and undecided expectations, broken invariants, errors): no console, "
               "summary, tally or progress; the exit status says the rest");
  app.add_flag("--allow-undecided", run.allow_undecided,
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
  app.add_option("--web", run.web_address,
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
  // Goes into a local first, because it is checked against --uart after parsing, when both values
  // are known.
  app.add_flag("--timestamps", timestamps,
               "prefix each console line shown on standard output with its virtual time, [   12.345] (seconds, ms)");
  app.add_flag("--wait", live_options.wait_for_terminal,
               "with --uart pty: power the board on only once a terminal program has attached to the pseudo-terminal, "
               "so that it sees the start-up banner");
  // Reports for CI: the outcome as JUnit XML, and each passed expectation with what met it.
  app.add_option("--junit", outputs.junit_path,
                 "write the expectations' outcome to FILE as JUnit XML: one test case per expectation, "
                 "failures with their text, undecided ones skipped")
      ->check(NotAnOption);
  // get_option() throws for a name not declared yet, so --quiet has to be declared above this.
  app.add_flag("--verbose", run.verbose, "also list each passed expectation with the moment that met it")
      ->excludes(app.get_option("--quiet"));
  app.add_flag("--stats", run.stats,
               "after the summary, say where the run's time went: events by kind, fast-forward jumps and the "
               "share of virtual time skipped, register accesses, interrupts (and the instructions under --image)");
  app.add_flag("--follow-symlinks", outputs.output_options.follow_symlinks,
               "write an output file given as a symbolic link to the file the link names (the link stays); "
               "without it such a path is refused. Every output file replaces the old one only once written whole");
  app.set_version_flag("--version", std::string("leader-sim ") + LEADER_SIM_VERSION);

  // The soak command has options of its own, some with the same names as those of a single run
  // (--seed, --firmware, --image). They fill `soak`, never `run`.
  SoakOptions soak;
  // Starts from the same default image, copied here before parsing; a --firmware given ahead of
  // `soak` does not reach it and is refused further down.
  soak.board.path = run.firmware;
  // hardware_concurrency() may return 0 when the number of cores is unknown, and a soak needs at
  // least one worker.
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
  // The lower bound of 1 also matters to the seed check after parsing, where `games - 1` would
  // wrap round for 0.
  soak_command->add_option("--games", soak.games, "number of games")->capture_default_str()->check(CLI::Range(uint64_t{1}, uint64_t{1'000'000'000}));
  soak_command->add_option("--seed", soak.seed, "seed of the first game; game i has the seed SEED + i")
      ->capture_default_str()
      ->check(CLI::Range(uint64_t{0}, uint64_t{INT64_MAX}));
  soak_command->add_option("--jobs", soak.jobs, "worker processes (default: one per core)")->check(CLI::Range(1u, 4096u));
  soak_command->add_option("--out", soak.out_dir, "directory for the failing games' scenario files")->capture_default_str();
  CLI::Option* soak_firmware = soak_command->add_option("--firmware", soak.board.path, "host firmware image to run")
                                   ->capture_default_str()
                                   ->check(NotAnOption);
  // Kept apart from `soak.board.path`, which already holds the default host image, so that a
  // non-empty string here means --image was given.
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
  // With --merge no game is played, so the options that shape the playing are refused beside it.
  // --report is not among them: the merge takes a report path as well.
  CLI::Option* merge_option =
      soak_command->add_option("--merge", merge_paths,
                               "add up the reports of a soak's shards (--report of each) and print the whole soak's "
                               "failing games and figures; plays nothing");
  // Each name in this list has to be declared above, as get_option() throws for an unknown one. A
  // new option that affects how games are played belongs here too.
  for (const char* playing : {"--games", "--seed", "--jobs", "--out", "--firmware", "--image", "--shard", "--game-limit"}) {
    merge_option->excludes(soak_command->get_option(playing));
  }
  uint64_t stop_in_seed = 0;
  soak_command->add_option("--stop-in-seed", stop_in_seed, "for tests: the worker of this seed's game stops itself")
      ->group("");  // hidden
  // CLI11 reports help and version requests as exceptions derived from ParseError, so their
  // handlers have to come first; otherwise --help would end as a usage error. app.exit() prints
  // the text and returns 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Goes through Fail() rather than app.exit(), whose status would be one of CLI11's own error
    // codes instead of the 2 that the help promises.
    return Fail(e.what());
  }
  if (soak_command->parsed()) {
    // The last game's seed is seed + games - 1. The subtraction on the right keeps the sum from
    // being formed: with the seed at INT64_MAX one game passes, and two are refused because
    // INT64_MAX > INT64_MAX - 1.
    if (soak.seed > static_cast<uint64_t>(INT64_MAX) - (soak.games - 1)) {
      return Fail("soak: --seed plus --games goes beyond the largest seed, " + std::to_string(INT64_MAX));
    }
    // These are the options of the main command, the scenario name included. One given before
    // `soak` would otherwise be dropped without a word, as in `leader-sim --quiet soak`.
    const auto options = app.get_options();
    if (std::any_of(options.begin(), options.end(), [](const CLI::Option* option) { return option->count() > 0; })) {
      return Fail("soak: give soak's options after it; the options of a single run do not apply to it");
    }
    // Returns ahead of the shard and time limit handling, whose options the parser has already
    // refused beside --merge.
    if (!merge_paths.empty()) return SoakMerge{merge_paths, soak.report_path};
    // Replaces path and flag together; the flag marks an image for the chip, to run on the
    // emulated core.
    if (!soak_image.empty()) soak.board = {soak_image, true};
    if (!shard_text.empty()) {
      unsigned long long k = 0, n = 0;
      int used = 0;
      // sscanf() ignores what follows the last number, so %n is compared with the length: "2/4x"
      // gives 3 against 4 and is refused. %llu also accepts a sign and leading blanks, and would
      // wrap "-1" round to a huge number, hence the search for those characters. `used` is read
      // only after both numbers matched.
      if (std::sscanf(shard_text.c_str(), "%llu/%llu%n", &k, &n, &used) != 2 || used != static_cast<int>(shard_text.size()) ||
          shard_text.find_first_of("+- ") != std::string::npos || n == 0 || k == 0 || k > n || n > 1'000'000) {
        return Fail("soak: --shard: expected K/N with 1 <= K <= N <= 1000000, such as 2/4, got \"" + shard_text + "\"");
      }
      // The check above leaves 1 <= k <= n <= 1000000, so narrowing to 32 bits loses nothing. K
      // stays counted from 1: "2/4" is stored as 2 and 4.
      soak.shard = static_cast<uint32_t>(k);
      soak.shards = static_cast<uint32_t>(n);
    }
    // Without the option `game_limit_s` keeps its default. "90s" parses to 90000000000 ns and is
    // stored as 90.0; a limit of zero is refused, since no game could keep to it.
    if (!game_limit_text.empty()) {
      const sim::ParsedDuration limit = sim::ParseDuration(game_limit_text);
      if (!limit.error.empty()) return Fail("soak: --game-limit: " + limit.error);
      if (limit.nanoseconds == 0) return Fail("soak: --game-limit: the limit must be above 0");
      soak.game_limit_s = static_cast<double>(limit.nanoseconds) / 1e9;
    }
    // Asks whether the option was given, not for its value, because 0 is a seed like any other.
    if (soak_command->count("--stop-in-seed") > 0) soak.stop_in_seed = stop_in_seed;
    return soak;
  }

  // The filter is parsed here so that a bad pattern ends as a usage error before any run starts.
  // Without the option the filter in `outputs` keeps its default.
  if (app.count("--registers-filter") > 0) {
    std::string why;
    const auto filter = sim::RegisterFilter::Parse(registers_filter, why);
    if (!filter) return Fail("--registers-filter: " + why);
    outputs.registers_filter = *filter;
  }

  // The parser has let through only "stdio" or "pty", so whatever is not "pty" is stdio.
  live_options.console_pty = uart == "pty";
  // This rule and the next two depend on the value of --uart, which excludes() and needs() cannot
  // express: `--web` with an explicit `--uart stdio` is allowed.
  if (!run.web_address.empty() && live_options.console_pty) return Fail("--web shows the console on the page: not with --uart pty");
  if (live_options.wait_for_terminal && !live_options.console_pty) {
    return Fail("--wait waits for a terminal on the console's pseudo-terminal: give it with --uart pty");
  }
  if (timestamps && live_options.console_pty) {
    return Fail("--timestamps stamps the console shown on standard output; with --uart pty it is on the pseudo-terminal");
  }
  outputs.console_timestamps = timestamps;
  outputs.output_options.follow_hint = "; give --follow-symlinks to write through it";
  // True for 0 as well, the request for a free port. The range check at the declaration stops at
  // 65535, so the cast to 16 bits keeps the value.
  if (gdb_port >= 0) {
    if (run.image_path.empty()) return Fail("--gdb needs --image: the debugger runs the image for the chip");
    run.gdb_port = static_cast<uint16_t>(gdb_port);
  }
  // Left unset without --seed, so that the default differs from every seed a user can give.
  if (seed_given) run.seed = seed;
  run.fast_forward = !no_warp;
  return run;
}

}  // namespace leader_sim
