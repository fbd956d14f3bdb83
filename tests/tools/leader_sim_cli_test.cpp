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
  };
  for (const auto& c : cases) {
    const Result result = RunSim(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.arguments;
    EXPECT_THAT(result.out, ::testing::StartsWith("leader-sim: ")) << c.arguments;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  }
}

TEST(LeaderSimCli, RunsTheFirmwareShowsItsConsoleAndWritesTheTrace) {
  const std::string trace = ::testing::TempDir() + "leader_sim_cli_trace.jsonl";
  const Result result = RunSim("--for 1.5s --trace " + trace, "hi");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr("console echo: type and see it come back\r\nhi."));
  EXPECT_THAT(result.out, HasSubstr("1.5 s of virtual time"));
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
  const Result result = RunSim("--for 20us --firmware " LEADER_FIRMWARE_DIR "/fw_crash_loop.so --trace " + trace);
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

}  // namespace
