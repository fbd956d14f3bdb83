// leader-sim as its users call it: options, exit statuses, output and the trace file.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

struct Result {
  int status;
  std::string out;  // standard output and standard error together
};

Result RunSim(const std::string& arguments, const std::string& input = "") {
  const std::string command = "printf '%s' '" + input + "' | " LEADER_SIM_EXE " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

using ::testing::HasSubstr;

TEST(LeaderSimCli, HelpAndVersion) {
  const Result help = RunSim("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--for"));
  EXPECT_THAT(help.out, HasSubstr("Examples:"));
  const Result version = RunSim("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("leader-sim "));
}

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
      {"/nonexistent/scenario.yaml", "/nonexistent/scenario.yaml: cannot read the scenario file"},
  };
  for (const auto& c : cases) {
    const Result result = RunSim(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.arguments;
    EXPECT_THAT(result.out, ::testing::StartsWith("leader-sim: ")) << c.arguments;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  }
}

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

const std::string kEcho = " --firmware " LEADER_FIRMWARE_DIR "/fw_console_echo.so ";

TEST(LeaderSimCli, RunsTheFirmwareShowsItsConsoleAndWritesTheTrace) {
  const std::string trace = ::testing::TempDir() + "leader_sim_cli_trace.jsonl";
  const std::string scenario = WriteFile("plain.yaml", "duration: 1.5 s\n");
  const Result result = RunSim(scenario + kEcho + "--trace " + trace, "hi");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr("console echo: type and see it come back\r\nhi."));
  EXPECT_THAT(result.out, HasSubstr("simulated:      1.5 s in "));
  std::ifstream in(trace);
  std::string line;
  std::string text;
  int lines = 0;
  while (std::getline(in, line)) {
    const auto record = nlohmann::json::parse(line);
    EXPECT_TRUE(record.contains("t") && record.contains("kind")) << line;
    if (record["kind"] == "console") text += record["text"].get<std::string>();
    ++lines;
  }
  EXPECT_GE(lines, 2);
  EXPECT_EQ(text, "\x1b[2Jconsole echo: type and see it come back\r\nhi.");
}

TEST(LeaderSimCli, ResetsAreReportedAndTraced) {
  const std::string trace = ::testing::TempDir() + "leader_sim_cli_reset.jsonl";
  const std::string scenario = WriteFile("crash.yaml", "duration: 20 us\n");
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
  EXPECT_GE(resets, 2) << "the firmware boots again after each reset";
}

TEST(LeaderSimCli, ScenarioExpectationsDecideTheExitStatus) {
  const std::string pass = WriteFile("pass.yaml",
                                     "duration: 1.2 s\n"
                                     "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                     "expect:\n  - {console: \"ok\", within: [0.1 s, 0.2 s]}\n"
                                     "  - {reset: true, never: true}\n");
  const Result passed = RunSim(pass + kEcho + "--quiet");
  EXPECT_EQ(passed.status, 0) << passed.out;
  EXPECT_THAT(passed.out, HasSubstr("expectations: 2 passed, 0 failed"));

  const std::string fail = WriteFile("fail.yaml",
                                     "duration: 1.2 s\n"
                                     "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                     "expect:\n  - {console: \"ok\", before: 50 ms}\n");
  const Result failed = RunSim(fail + kEcho + "--quiet");
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_THAT(failed.out, HasSubstr("FAILED (line 5): expected console line containing \"ok\" before 50 ms; got "
                                    "nearest: console \"ok"));
}

TEST(LeaderSimCli, BadScenarioFilesAreRefusedBeforeTheRun) {
  const std::string bad = WriteFile("bad.yaml", "duration: 2 s\nstimuli:\n  - {at: 1 s, press: both}\n");
  const Result result = RunSim(bad + kEcho);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "leader-sim: " + bad + ":3:22: expected a button: dunk or load, got \"both\"\n");
}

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

}  // namespace
