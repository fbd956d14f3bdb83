// leader-sim as its users call it: options, exit statuses, output and the trace file.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/game_timeline.h"
#include "run_leader_sim.h"

namespace {

using Result = SimResult;

using ::testing::HasSubstr;

// The help text is checked for a few landmarks instead of word for word, so it can be reworded
// freely. The sentence on status 3 is among them because scripts depend on the exit statuses, and
// the test of undecided expectations below relies on the same number.
TEST(LeaderSimCli, HelpAndVersion) {
  const Result help = RunSim("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--for"));
  EXPECT_THAT(help.out, HasSubstr("Examples:"));
  EXPECT_THAT(help.out, HasSubstr("--allow-undecided"));
  EXPECT_THAT(help.out, HasSubstr("3 when no expectation failed but some were left undecided"));
  const Result version = RunSim("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("leader-sim "));
}

// Each row is a command line and a part of the message it must produce. The rows cover malformed
// durations, numbers just past a limit such as 9223372036854775808, which is one above the largest
// seed, unusable files, and options that need another option.
TEST(LeaderSimCli, UsageAndInputErrorsExitWithStatus2AndOneLine) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--for 3", "needs a unit"},
      {"--for 3parsecs", "unknown unit"},
      {"--bogus", "--bogus"},
      {"--firmware /nonexistent/image.so", "cannot load firmware image /nonexistent/image.so"},
      {"--firmware " LEADER_FIRMWARE_DIR "/../../CMakeCache.txt", "cannot load firmware image"},
      {"--trace /nonexistent/dir/trace.jsonl", "cannot write the trace file"},
      {"--vcd /nonexistent/dir/run.vcd", "cannot write the waveform file"},
      {"--picture /nonexistent/dir/run.svg", "cannot write the picture file"},
      {"/nonexistent/scenario.yaml", "/nonexistent/scenario.yaml: cannot read the scenario file: No such file or directory"},
      {"--interactive", "--interactive needs a terminal on standard input and standard output"},
      {"--uart serial", "--uart: serial not in {stdio,pty}"},
      {"--seed -1", "--seed: Value -1 not in range 0 to 9223372036854775807"},
      {"--seed 9223372036854775808", "not in range"},
      {"--seed 1.5", "--seed"},
      {"--for -1s", "--for: expected a duration such as \"140 s\" or \"30 ms\", got \"-1s\""},
      {"--for 1e30s", "--for: unknown unit \"e30s\" in \"1e30s\""},
      {"--for 99999999999999999s", "--for: duration too long"},
      {"--for 0s", "--for: the time to run must be above 0"},
      {"--for 1s --for 2s", "--for"},
      {"--trace --quiet", "--trace: expected a file name, got \"--quiet\" (for a file of that name, write ./--quiet)"},
      {"--vcd -", "--vcd: expected a file name"},
      {"--wait", "--wait waits for a terminal on the console's pseudo-terminal: give it with --uart pty"},
      {"--uart pty --timestamps", "--timestamps stamps the console shown on standard output"},
  };
  for (const auto& c : cases) {
    const Result result = RunSim(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.arguments;
    // The message has to be the very first output, and the count of one newline below means
    // nothing may follow it: no usage text, no banner of a run that had already begun.
    EXPECT_THAT(result.out, ::testing::StartsWith("leader-sim: ")) << c.arguments;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  }
}

// Writes into the temporary folder that all these tests share, replacing a file of the same name,
// so each test uses names of its own. A folder within the name must exist already, because a
// failed write is not reported. The stream is closed before the path is returned.
std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

// The spaces at both ends let it be put between a scenario path and further options without gluing
// words together.
const std::string kEcho = " --firmware " LEADER_FIRMWARE_DIR "/fw_console_echo.so ";

// The same run is looked at twice: in what the program shows, and in the trace, where each line
// must parse as JSON on its own and carry a time and a kind.
TEST(LeaderSimCli, RunsTheFirmwareShowsItsConsoleAndWritesTheTrace) {
  const std::string trace = ::testing::TempDir() + "leader_sim_cli_trace.jsonl";
  const std::string scenario = WriteFile("plain.yaml", "duration: 1.5 s\n");
  const Result result = RunSim(scenario + kEcho + "--trace " + trace, "hi");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr("console echo: type and see it come back\r\nhi."));
  EXPECT_THAT(result.out, HasSubstr("simulated:      1.500 s in "));
  std::ifstream in(trace);
  std::string line;
  std::string text;
  int lines = 0;
  while (std::getline(in, line)) {
    const auto record = nlohmann::json::parse(line);
    EXPECT_TRUE(record.contains("t") && record.contains("kind")) << line;
    // Console text may be split over several records, so the pieces are joined before they are
    // compared with the full output, including the escape sequence that clears the screen.
    if (record["kind"] == "console") text += record["text"].get<std::string>();
    ++lines;
  }
  EXPECT_GE(lines, 2);
  EXPECT_EQ(text, "\x1b[2Jconsole echo: type and see it come back\r\nhi.");
}

// Standard input far faster than the line: typed in order at the line's rate, nothing
// lost or reordered; what the line has not taken when the run ends stays unread.
TEST(LeaderSimCli, ConsoleInputFasterThanTheLineWaitsForIt) {
  const std::string trace = ::testing::TempDir() + "leader_sim_cli_flood.jsonl";
  const std::string scenario = WriteFile("flood.yaml", "duration: 2 s\n");
  // This needs a shell pipeline, whose status is that of its last command. The simulator decides
  // it, and seq being cut off when the simulator stops reading does not count as a failure.
  const std::string command = "seq 1 100000 | " LEADER_SIM_EXE " " + scenario + kEcho + "--quiet --trace " + trace;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string input;
  // Rebuilds what seq writes, 588,895 bytes in all. At 11,520 bytes a second a run of 2 s can take
  // at most about 23,040 of them, so the trace is compared with the beginning of this text.
  for (int n = 1; n <= 100000; ++n) input += std::to_string(n) + "\n";
  std::ifstream in(trace);
  std::string line, keys;
  double first = -1, last = 0;
  while (std::getline(in, line)) {
    const auto record = nlohmann::json::parse(line);
    if (record["kind"] != "key") continue;
    keys.push_back(static_cast<char>(record["byte"].get<int>()));
    // A first of -1 means that no key has been seen yet; after that the time of the first key
    // stays fixed while last moves along.
    if (first < 0) first = record["t"].get<double>();
    last = record["t"].get<double>();
  }
  // Enough keys to make the rate below meaningful, and an early stop if there are none. The rate
  // divides by the time between the first and the last key, which spans one interval fewer than
  // there are keys.
  ASSERT_GT(keys.size(), 1000u);
  EXPECT_EQ(keys, input.substr(0, keys.size()));
  // Back to back at 115200 baud: 11,520 bytes a second once the receiver is on.
  EXPECT_NEAR(static_cast<double>(keys.size() - 1) / (last - first), 11520, 100);
}

// --stats: what fired and what fast-forward skipped, after the summary and with --quiet.
TEST(LeaderSimCli, StatsSayWhereTheRunsTimeWent) {
  // At one tick a millisecond, 300 ms could hold about 300 ticks. The pattern accepts 290 to 299,
  // so a change in startup time that costs a few more ticks can break it.
  const std::string scenario = WriteFile("stats.yaml", "duration: 300 ms\n");
  const Result warped = RunSim(scenario + kEcho + "--quiet --stats");
  EXPECT_EQ(warped.status, 0) << warped.out;
  EXPECT_THAT(warped.out, HasSubstr("--- statistics ---"));
  EXPECT_THAT(warped.out, ::testing::ContainsRegex("by kind: +core timer 29[0-9] \\("));  // a tick a millisecond
  // The number of jumps must begin with a digit from 1 to 9, so zero does not match. The run with
  // --no-warp below is the counterpart and must report exactly 0 jumps and 0.0 % skipped.
  EXPECT_THAT(warped.out, ::testing::ContainsRegex("fast-forward: +[1-9][0-9.]* k? ?jumps"));
  EXPECT_THAT(warped.out, ::testing::ContainsRegex("accesses: +[1-9]"));
  const Result stepped = RunSim(scenario + kEcho + "--quiet --stats --no-warp");
  EXPECT_THAT(stepped.out, HasSubstr("fast-forward:   0 jumps, 0 per simulated s, 0.0 % of virtual time skipped"));
  EXPECT_THAT(RunSim(scenario + kEcho + "--quiet").out, ::testing::Not(HasSubstr("statistics")));
}

TEST(LeaderSimCli, ResetsAreReportedAndTraced) {
  const std::string trace = ::testing::TempDir() + "leader_sim_cli_reset.jsonl";
  // Long enough for more boots than the timeline keeps one by one (some 1500).
  const std::string scenario = WriteFile("crash.yaml", "duration: 1 ms\n");
  // The firmware resets over and over within this one millisecond. The status must still be 0,
  // since the scenario has no expectations and resets alone do not fail a run.
  const Result result = RunSim(scenario + " --firmware " LEADER_FIRMWARE_DIR "/fw_crash_loop.so --trace " + trace);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr("processor reset: interrupt request of INT3 on vector 15, which has no handler"));
  std::ifstream in(trace);
  std::string line;
  int resets = 0;
  while (std::getline(in, line)) {
    const auto record = nlohmann::json::parse(line);
    if (record["kind"] == "reset") ++resets;
  }
  // The trace holds one record for each reset, and this count is the yardstick for the summary
  // below, so no exact number of boots is written into the test.
  EXPECT_GE(resets, 2) << "the firmware boots again after each reset";
  // A reset loop: its cause once as it comes, then counted in the summary, each boot a game.
  size_t lines = 0;
  // Counts how often the text occurs, restarting one character past each find. The trace has many
  // resets while the console may announce the cause just once.
  for (size_t at = result.out.find("processor reset:"); at != std::string::npos; at = result.out.find("processor reset:", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << result.out;
  // The first boot comes from power-on and not from a reset, so there is one boot more than there
  // are resets: 1500 resets would have to read as 1501 boots.
  EXPECT_THAT(result.out, HasSubstr("boots:          " + std::to_string(resets + 1) + "\n"
                                    "resets:         " + std::to_string(resets) +
                                    " x interrupt request of INT3 on vector 15, which has no handler\n"
                                    "boots 1 to " + std::to_string(resets + 1) + ": "));
  EXPECT_THAT(result.out, HasSubstr("boots 1 to " + std::to_string(resets + 1) +
                                    ": from power-on to the end: no game started, 0 commands sent\n"));
  // Makes sure that the run really went past the limit of individually kept boots. Below it, the
  // checks above would say nothing about how the timeline sums up the rest.
  EXPECT_GT(resets, static_cast<int>(sim::GameTimeline::kKeptBoots));
}

// The reset pin from a scenario, with the console lines stamped with their virtual time
// and the typed keys in the trace.
TEST(LeaderSimCli, AResetStimulusRestartsTheFirmwareAndKeysAreTraced) {
  const std::string trace = ::testing::TempDir() + "leader_sim_cli_mclr.jsonl";
  // The doubled backslash reaches the YAML file as \n in double quotes, which YAML reads as a line
  // feed, so the stimulus types three keys: a, b and line feed. The expectation asks for exactly
  // one reset within 10 ms of the 0.6 s at which the pin is pulled.
  const std::string scenario = WriteFile("mclr.yaml",
                                         "duration: 1.5 s\n"
                                         "stimuli:\n"
                                         "  - {at: 0.3 s, key: \"ab\\n\"}\n"
                                         "  - {at: 0.6 s, reset: mclr}\n"
                                         "expect:\n"
                                         "  - {reset: true, within: [0.59 s, 0.61 s], count: 1}\n");
  const Result result = RunSim(scenario + kEcho + "--timestamps --trace " + trace);
  EXPECT_EQ(result.status, 0) << result.out;
  // The stamp of 0.300 belongs to the echoed line, whose first byte comes when the keys are typed.
  // The banner before it keeps the stamp 0.000, although its line ends later.
  EXPECT_THAT(result.out, HasSubstr("[    0.000] \x1b[2Jconsole echo: type and see it come back\r\n"
                                    "[    0.300] ab\n"))
      << "each line stamped with the time of its first byte";
  EXPECT_THAT(result.out, HasSubstr("leader-sim: processor reset: MCLR: the reset pin was pulled low\n"
                                    "[    0.600] \x1b[2Jconsole echo: type and see it come back\r\n"));
  EXPECT_THAT(result.out, HasSubstr("resets:         1"));
  std::ifstream in(trace);
  std::vector<int> keys;
  std::string console, cause;
  for (std::string line; std::getline(in, line);) {
    const auto record = nlohmann::json::parse(line);
    if (record["kind"] == "key") {
      keys.push_back(record["byte"].get<int>());
      // All three keys are due at 0.3 s, but the line carries them one after another. Three bytes
      // at 11,520 a second take about 0.26 ms, well inside the tolerance of 1 ms.
      EXPECT_NEAR(record["t"].get<double>(), 0.3, 0.001) << line;
    }
    if (record["kind"] == "console") console += record["text"].get<std::string>();
    // Holds the cause of the latest reset record; the summary and the scenario have already
    // established that there is exactly one.
    if (record["kind"] == "reset") cause = record["cause"].get<std::string>();
  }
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b', '\n'}));
  EXPECT_EQ(cause, "MCLR: the reset pin was pulled low");
  EXPECT_EQ(console, "\x1b[2Jconsole echo: type and see it come back\r\nab\n\x1b[2Jconsole echo: type and see it come back\r\n")
      << "the banner again after the reset; the trace has no stamps";
}

// Two scenarios with the same stimulus, one whose expectations hold and one whose expectation
// cannot: the key is typed at 0.1 s, so its echo comes too late for a limit of 50 ms. That gives
// status 0 and status 1.
TEST(LeaderSimCli, ScenarioExpectationsDecideTheExitStatus) {
  const std::string pass = WriteFile("pass.yaml",
                                     "duration: 1.2 s\n"
                                     "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                     "expect:\n  - {console: \"ok\", within: [0.1 s, 0.2 s]}\n"
                                     "  - {reset: true, never: true}\n");
  const Result passed = RunSim(pass + kEcho);
  EXPECT_EQ(passed.status, 0) << passed.out;
  EXPECT_THAT(passed.out, HasSubstr("expectations: 2 passed, 0 failed"));

  const std::string fail = WriteFile("fail.yaml",
                                     "duration: 1.2 s\n"
                                     "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                     "expect:\n  - {console: \"ok\", before: 50 ms}\n");
  const Result failed = RunSim(fail + kEcho + "--quiet");
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_THAT(failed.out, HasSubstr("FAILED (line 5): expected console line containing \"ok\" before 0.050 s; got "
                                    "nearest: console \"ok"));
}

// The whole run decides every expectation; --for shorter than the scenario leaves some
// undecided, which is no pass unless asked for.
TEST(LeaderSimCli, ARunThatReachedTheDurationDecidesEveryExpectationAndOneCutShortIsNoPass) {
  // Expectations that never happen in a 12 s scenario, two without an end time.
  const std::string never_met = WriteFile("never-met.yaml",
                                          "duration: 12 s\n"
                                          "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                          "expect:\n"
                                          "  - {spi: 0x42}\n"
                                          "  - {console: \"GAME OVER\"}\n"
                                          "  - {spi: 0x09, after: 11 s}\n");
  // Cut off at 1 s, this one gives one result of each sort: the first entry passes, the second
  // fails because the echo comes after 50 ms, and the third is still open. The failure outweighs
  // the open one, so the status is 1 and not 3, and --allow-undecided does not change it.
  const std::string mixed = WriteFile("mixed.yaml",
                                      "duration: 12 s\n"
                                      "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                      "expect:\n"
                                      "  - {console: \"ok\", within: [0.1 s, 0.2 s]}\n"
                                      "  - {console: \"ok\", before: 50 ms}\n"
                                      "  - {console: \"GAME OVER\"}\n");
  // Both entries are settled before a stop at 2 s: the echo has been seen at 0.1 s, and the window
  // in which GAME OVER must not appear has closed at 1 s. A shortened run with nothing left open
  // passes with 0.
  const std::string decided_early = WriteFile("decided-early.yaml",
                                              "duration: 12 s\n"
                                              "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                              "expect:\n"
                                              "  - {console: \"ok\"}\n"
                                              "  - {console: \"GAME OVER\", never: true, before: 1 s}\n");
  // The same scenario is run for 20 s, 12 s and 3 s. From 12 s on, the full duration has been
  // covered and what was not seen has failed; at 3 s it is undecided, with status 3, or 0 when
  // --allow-undecided is given.
  const struct {
    std::string arguments;
    int status;
    std::vector<std::string> output;
  } cases[] = {
      {never_met, 1,
       {"FAILED (line 5): expected spi mosi 0x42 at any time; got no spi event at all",
        "FAILED (line 6): expected console line containing \"GAME OVER\" at any time; got never; nearest console: ",
        "FAILED (line 7): expected spi mosi 0x09 after 11.000 s; got no spi event at all", "expectations: 0 passed, 3 failed\n"}},
      {never_met + " --for 20s", 1, {"expectations: 0 passed, 3 failed\n"}},
      {never_met + " --for 12s", 1, {"expectations: 0 passed, 3 failed\n"}},
      {never_met + " --for 3s", 3,
       {"UNDECIDED (line 5): expected spi mosi 0x42 at any time; not seen before the run stopped at 3.000 s",
        "UNDECIDED (line 7): expected spi mosi 0x09 after 11.000 s; not seen before the run stopped at 3.000 s",
        "expectations: 0 passed, 0 failed, 3 undecided (the run stopped at 3.000 s, before the scenario's 12.000 s)"}},
      {never_met + " --for 3s --allow-undecided", 0, {"3 undecided"}},
      {mixed + " --for 1s", 1, {"FAILED (line 6)", "expectations: 1 passed, 1 failed, 1 undecided"}},
      {mixed + " --for 1s --allow-undecided", 1, {"expectations: 1 passed, 1 failed, 1 undecided"}},
      {decided_early + " --for 2s", 0, {"expectations: 2 passed, 0 failed\n"}},
  };
  for (const auto& c : cases) {
    const Result result = RunSim(c.arguments + kEcho);  // not --quiet, which leaves the tally out
    EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.out;
    for (const std::string& text : c.output) EXPECT_THAT(result.out, HasSubstr(text)) << c.arguments;
  }
}

// Each message starts with a line and a column, both counted from 1. In no-unit.yaml the value 1
// follows "  - {at: " on the third line, which puts it in column 10, hence 3:10.
TEST(LeaderSimCli, BadScenarioFilesAreRefusedBeforeTheRunWithOneLocatedLine) {
  const struct {
    const char* name;
    // A std::string and not a C string, because binary.yaml begins with a zero byte, where a C
    // string would end. Its length of 5 is passed explicitly for the same reason.
    std::string text;
    const char* message;  // after "leader-sim: FILE:"
  } cases[] = {
      {"yaml-error.yaml", "duration: 2 s\nstimuli: [ {at: 1 s, key: a}\n", "3:1: not valid YAML: a list in [ ] is not closed; hint: a ']' is missing"},
      {"unknown-key.yaml", "duration: 2 s\ncolour: red\n", "2:1: unknown key \"colour\" in a scenario; expected one of: "},
      {"wrong-unit.yaml", "duration: 2 parsecs\n", "1:11: the duration: unknown unit \"parsecs\""},
      {"no-unit.yaml", "duration: 2 s\nstimuli:\n  - {at: 1, key: a}\n", "3:10: the time of the stimulus: duration \"1\" needs a unit"},
      {"out-of-range.yaml", "duration: 2 s\nstimuli:\n  - {at: 1 s, follower: {answer: 300}}\n",
       "3:34: an answer byte must be 0 to 255, got 300"},
      {"backwards.yaml", "duration: 2 s\nstimuli:\n  - {at: 1 s, key: a}\n  - {at: 0.5 s, key: b}\n",
       "4:10: time goes backwards: this stimulus comes before the one above it"},
      {"wrong-button.yaml", "duration: 2 s\nstimuli:\n  - {at: 1 s, press: both}\n", "3:22: expected a button: dunk or load, got \"both\""},
      {"twice.yaml", "duration: 2 s\nduration: 20 s\n", "2:1: the key \"duration\" is given twice in a scenario"},
      {"empty.yaml", "", "1:1: expected a scenario: a mapping"},
      {"binary.yaml", std::string("\x00\x01\xff\xfe\x7f", 5), "1:1: expected a scenario: a mapping"},
      {"deep.yaml", std::string(20000, '['), "1:1: lists or mappings nested 500 deep"},
      {"too-late.yaml", "duration: 12 s\nexpect:\n  - {spi: 0x09, after: 13 s}\n",
       "3:24: this window starts after the end of the scenario (duration 12 s)"},
  };
  for (const auto& c : cases) {
    const std::string path = WriteFile(c.name, c.text);
    const Result result = RunSim(path + kEcho);
    EXPECT_EQ(result.status, 2) << c.name << " (a crash would be -1)\n" << result.out;
    EXPECT_THAT(result.out, ::testing::StartsWith("leader-sim: " + path + ":" + c.message)) << c.name;
    // This pattern has to match the whole output, so it also rules out a second line. It allows no
    // colon in the path, which the temporary folder must respect.
    EXPECT_THAT(result.out, ::testing::MatchesRegex("leader-sim: [^:]+:[0-9]+:[0-9]+: [^\n]+\n")) << c.name;
  }
  // A folder in place of a scenario is refused as well, but with no line and column, as there is
  // no text to point into. That is why it stands outside the table.
  const Result directory = RunSim(::testing::TempDir() + kEcho);
  EXPECT_EQ(directory.status, 2);
  EXPECT_THAT(directory.out, HasSubstr("cannot read the scenario file: it is a directory"));
}

// A light check that both files are written in one run and look like their formats: the waveform
// declares a one-bit wire and has the UART signal, and the picture is SVG that shows the
// scenario's name.
TEST(LeaderSimCli, WritesAWaveformAndAPicture) {
  const std::string vcd = ::testing::TempDir() + "cli.vcd", svg = ::testing::TempDir() + "cli.svg";
  const std::string scenario = WriteFile("short.yaml", "name: short\nduration: 20 ms\n");
  const Result result = RunSim(scenario + kEcho + "--quiet --vcd " + vcd + " --picture " + svg);
  EXPECT_EQ(result.status, 0) << result.out;
  std::stringstream wave, picture;
  wave << std::ifstream(vcd).rdbuf();
  picture << std::ifstream(svg).rdbuf();
  EXPECT_THAT(wave.str(), HasSubstr("$var wire 1 "));
  EXPECT_THAT(wave.str(), HasSubstr("uart_tx_RB7"));
  EXPECT_THAT(picture.str(), HasSubstr("<svg"));
  EXPECT_THAT(picture.str(), HasSubstr("short"));
}

TEST(LeaderSimCli, RealtimeRunsNoFasterThanTheWallClockAndShowsNoProgressOffATerminal) {
  const std::string scenario = WriteFile("realtime.yaml", "duration: 1.2 s\n");
  // A steady clock, so that setting the system time during the test cannot upset the result. The
  // measured time includes starting the process, which can only lengthen it, so a lower bound
  // holds on a slow machine too.
  const auto start = std::chrono::steady_clock::now();
  const Result result = RunSim(scenario + kEcho + "--realtime");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_GE(wall, 1.2) << "virtual time never runs ahead of the wall clock";
  EXPECT_THAT(result.out, HasSubstr("simulated:      1.200 s in "));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("real time\x1b"))) << "no progress line";
  // On a terminal this sequence resets the scrolling region. Output that is not going to a
  // terminal must be free of such control sequences.
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("\x1b[r")));
}

}  // namespace

namespace {

// A missing file gives an empty string, so comparing the result with known contents also notices a
// file that has been deleted.
std::string ReadAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// A block device of this machine, if it has one.
std::string AnyBlockDevice() {
  // Returns the first of these paths that exists and is a block device. Machines without one,
  // containers for instance, give an empty string, and the caller then leaves that case out.
  for (const char* path : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/ram0"}) {
    struct stat status {};
    if (stat(path, &status) == 0 && S_ISBLK(status.st_mode)) return path;
  }
  return "";
}

// Each output is checked before the run: a directory, a block device, a missing folder,
// a file the run reads, or one file named for two outputs is refused with the reason.
TEST(LeaderSimCli, OutputPathsThatCannotBeWrittenAreRefusedBeforeTheRun) {
  const std::string dir = ::testing::TempDir();
  const std::string scenario = WriteFile("outputs.yaml", "duration: 20 ms\n");
  const std::string echo_image = LEADER_FIRMWARE_DIR "/fw_console_echo.so";
  const std::string image_before = ReadAll(echo_image);
  const std::string link = dir + "link-to-precious.jsonl", dangling = dir + "dangling.jsonl";
  const std::string precious = WriteFile("precious.txt", "precious\n");
  // Links left by an earlier run have to go first, since symlink fails when the name already
  // exists.
  std::remove(link.c_str());
  std::remove(dangling.c_str());
  ASSERT_EQ(symlink(precious.c_str(), link.c_str()), 0);
  // The target is relative, so it is resolved from the folder that holds the link and names
  // report-later.xml next to it. Nothing here creates that file, which keeps the link dangling.
  ASSERT_EQ(symlink("report-later.xml", dangling.c_str()), 0);
  // A vector, because the case of the block device is added further down if the machine has one.
  // The other rows can run everywhere.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"--trace " + dir, "cannot write the trace file " + dir + ": it is a directory"},
      {"--vcd " + dir + "no-such-folder/run.vcd", "cannot write the waveform file " + dir + "no-such-folder/run.vcd: the folder " + dir + "no-such-folder does not exist"},
      {"--trace " + echo_image, "cannot write the trace file " + echo_image + ": the run reads that file"},
      {"--vcd " + scenario, "cannot write the waveform file " + scenario + ": the run reads that file"},
      {"--trace " + dir + "same.out --vcd " + dir + "same.out", "cannot write the trace file " + dir + "same.out: it is the waveform file too"},
      {"--trace " + link, "cannot write the trace file " + link + ": it is a symbolic link to " + dir +
                              "precious.txt; give --follow-symlinks to write through it"},
      // A dangling link and the file it names are one file, however the link is followed.
      {"--follow-symlinks --trace " + dangling + " --junit " + dir + "report-later.xml",
       "cannot write the trace file " + dangling + ": it is the JUnit file too"},
  };
  if (const std::string device = AnyBlockDevice(); !device.empty()) {
    cases.push_back({"--trace " + device, "cannot write the trace file " + device + ": it is a block device, not a file"});
  }
  for (const auto& [arguments, message] : cases) {
    const Result result = RunSim(scenario + kEcho + arguments);
    EXPECT_EQ(result.status, 2) << arguments << "\n" << result.out;
    EXPECT_THAT(result.out, ::testing::StartsWith("leader-sim: " + message)) << arguments;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  }
  // Status and message alone would not show that a file was emptied before the refusal, so the
  // contents of the image and of the linked file are compared as well.
  EXPECT_EQ(ReadAll(echo_image), image_before) << "the image the run loads is never touched";
  EXPECT_EQ(ReadAll(precious), "precious\n") << "nor the file a refused link names";
}

// Every output goes to a new file that takes the old one's place only once it is whole:
// a run killed midway leaves the previous outputs as they were, and no other file.
TEST(LeaderSimCli, ARunKilledMidwayLeavesThePreviousOutputs) {
  // A folder of its own, because the listing at the end must account for everything in it. Files
  // of other tests would spoil that comparison.
  const std::string dir = ::testing::TempDir() + "killed-run/";
  // Clears what an earlier run left and creates the folder before the first WriteFile, which does
  // not create folders itself.
  std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
  const std::string scenario = WriteFile("killed-run/long.yaml", "duration: 3600 s\n");
  const char* outputs[] = {"run.jsonl", "run.vcd", "run.svg", "run.xml", "registers.jsonl"};
  for (const char* name : outputs) WriteFile(std::string("killed-run/") + name, std::string("old ") + name);
  // The ampersand stands inside the braces, so $! is the simulator itself and not a subshell
  // around it. Signal 9 cannot be caught, which leaves the program no chance to tidy up, and wait
  // makes sure it is gone before the files are read. The 3600 s of virtual time are there so that
  // the run is still going after one second.
  const std::string command = "cd " + dir + " && { " LEADER_SIM_EXE " long.yaml --firmware " LEADER_FIRMWARE_DIR
                              "/fw_console_echo.so --quiet --trace run.jsonl --vcd run.vcd --picture run.svg "
                              "--junit run.xml --registers registers.jsonl & } ; sleep 1; kill -9 $!; wait";
  std::system(command.c_str());
  for (const char* name : outputs) EXPECT_EQ(ReadAll(dir + name), std::string("old ") + name) << name;
  const Result listing = [&] {
    // The option -A lists names that start with a dot too, so a temporary file cannot hide from
    // the comparison below.
    FILE* pipe = popen(("ls -A " + dir).c_str(), "r");
    Result result{0, ""};
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
    pclose(pipe);
    return result;
  }();
  EXPECT_EQ(listing.out, "long.yaml\nregisters.jsonl\nrun.jsonl\nrun.svg\nrun.vcd\nrun.xml\n");
}

// /dev/full takes no byte: each output reports the full disk, and the run exits with 2
// instead of passing with a truncated file.
TEST(LeaderSimCli, AFullDiskIsReportedAndTheRunDoesNotPass) {
  // The one expectation holds in this run, so status 2 can come from the failed output alone.
  // Without that, a failed scenario might be mistaken for the reported write error.
  const std::string scenario = WriteFile("full-disk.yaml", "duration: 200 ms\nexpect:\n  - {reset: true, never: true}\n");
  for (const std::string output : {"trace", "waveform", "picture"}) {
    // The word in the message and the name of the option differ for two of the three: the waveform
    // belongs to --vcd and the picture to --picture, so the option is derived from the word.
    const std::string option = output == "trace" ? "--trace" : output == "waveform" ? "--vcd" : "--picture";
    const Result result = RunSim(scenario + kEcho + option + " /dev/full");
    EXPECT_EQ(result.status, 2) << option << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr("expectations: 1 passed, 0 failed\n")) << "the run itself was reported";
    EXPECT_THAT(result.out, HasSubstr("leader-sim: cannot write the " + output + " file /dev/full: No space left on device\n"));
  }
  // Streams such as /dev/null take any output, several at once.
  const Result discarded = RunSim(scenario + kEcho + "--quiet --trace /dev/null --vcd /dev/null --picture /dev/null");
  // Three outputs share one path here and are accepted, while the same regular file named twice is
  // refused in the test of output paths above.
  EXPECT_EQ(discarded.status, 0) << discarded.out;
}

TEST(LeaderSimCli, APreviousOutputIsOverwritten) {
  const std::string scenario = WriteFile("overwrite.yaml", "duration: 20 ms\n");
  std::string old;
  // The old file is 110,000 bytes long, 10,000 lines of 11 bytes, to outlast the trace of a 20 ms
  // run. If the new trace were written over it without replacing the rest, old lines would still
  // show at the end.
  for (int i = 0; i < 10000; ++i) old += "OLD-OUTPUT\n";
  const std::string trace = WriteFile("overwrite.jsonl", old);
  const Result result = RunSim(scenario + kEcho + "--quiet --trace " + trace);
  EXPECT_EQ(result.status, 0) << result.out;
  const std::string text = ReadAll(trace);
  EXPECT_THAT(text, ::testing::Not(HasSubstr("OLD-OUTPUT"))) << "nothing of the old file is left";
  EXPECT_THAT(text, ::testing::StartsWith("{\"t\":"));
}

// A usage error found once the scenario is read still comes before any output is opened:
// the last run's trace is not lost to a mistyped option.
TEST(LeaderSimCli, AUsageErrorLeavesAPreviousOutputAsItWas) {
  const std::string scenario = WriteFile("kept.yaml", "duration: 20 ms\n");
  const std::string old = "OLD-OUTPUT\n";
  // These faults differ in when they can be noticed. The window from 1 s to 2 s is wrong merely
  // because the scenario lasts 20 ms, so the scenario has to be read first, and the trace must
  // still be untouched by then.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--gdb 0", "--gdb needs --image"},
      {"--for 0s", "--for: the time to run must be above 0"},
      {"--picture " + ::testing::TempDir() + "kept.svg --window 1s..2s", "--window: starts at 1 s, not before the end of the run"},
      {"--web no-port", "--web"},
  };
  for (const auto& c : cases) {
    // The old trace is written anew for each case, so one case cannot pass or fail because of what
    // an earlier one did to the file.
    const std::string trace = WriteFile("kept.jsonl", old);
    const Result result = RunSim(scenario + kEcho + "--quiet --trace " + trace + " " + c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.arguments;
    EXPECT_EQ(ReadAll(trace), old) << c.arguments << ": the previous trace was touched";
  }
}

// Images the loader must refuse, each with one line and status 2: the simulator never
// hands a damaged file to the dynamic linker.
TEST(LeaderSimCli, DamagedFirmwareImagesAreRefusedWithOneLine) {
  const std::string good = ReadAll(LEADER_FIRMWARE_DIR "/fw_console_echo.so");
  // A missing image would read as empty, and the cuts and the flipped byte below need real
  // contents, so the test stops here if the image is not there.
  ASSERT_GT(good.size(), 4096u);
  std::string flipped = good;
  // One changed bit in the middle leaves length, header and seal in place, so the mismatch with
  // the checksum is what gives the file away.
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x40);
  std::string oversized_path = ::testing::TempDir() + "oversized.so";
  { std::ofstream(oversized_path, std::ios::binary) << good; }
  // Extends the file with zeros to 65 MiB, or 68,157,440 bytes, which is one MiB above the limit
  // and the number in the expected message. The stream was closed by the block above, so no
  // buffered bytes can arrive after the size is set.
  ASSERT_EQ(truncate(oversized_path.c_str(), 65 << 20), 0);
  // Each row breaks the image in another way and expects the matching reason. Forty bytes are too
  // few for the ELF header of 64; four bytes appended or the last 20 removed mean that the seal no
  // longer stands whole at the end; half a file loses its section header table.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {WriteFile("truncated.so", good.substr(0, good.size() / 2)), "the file is truncated or damaged: the section header table ends at byte "},
      {WriteFile("header-only.so", good.substr(0, 40)), "the file is truncated or damaged: the ELF header ends at byte 64, past the end of the image (40 bytes)"},
      {WriteFile("flipped.so", flipped), "the file is damaged: its contents do not match the checksum in its seal"},
      {WriteFile("extended.so", good + "more"), "the file has no image seal at its end"},
      {WriteFile("unsealed.so", good.substr(0, good.size() - 20)), "the file has no image seal at its end"},
      {WriteFile("empty.so", ""), "the file is empty, not a firmware image"},
      {WriteFile("text.so", "duration: 1 s\n"), "the file is not a firmware image: not an ELF file"},
      {oversized_path, "the file is 68157440 bytes, larger than any firmware image (at most 64 MiB)"},
      {::testing::TempDir(), ": it is a directory"},
      {"/dev/zero", ": it is not a regular file"},
      {"/nonexistent/image.so", ": No such file or directory"},
  };
  for (const auto& c : cases) {
    // No scenario is given, so the length comes from --for. One millisecond keeps the test short
    // should an image be accepted by mistake.
    const Result result = RunSim("--firmware " + c.path + " --quiet --for 1ms");
    EXPECT_EQ(result.status, 2) << c.path << " (a crash would be -1)\n" << result.out;
    EXPECT_THAT(result.out, ::testing::StartsWith("leader-sim: cannot load firmware image " + c.path + ": ")) << c.path;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.path;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  }
}

}  // namespace
