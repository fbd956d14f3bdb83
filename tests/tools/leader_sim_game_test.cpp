// leader-sim with the board's own firmware: a scenario whose expectations the game does
// not meet fails with exit status 1 and says, for each, what was expected and what
// happened nearest to it.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// leader-sim with `arguments` (shell words), what it printed into `out`; its wait status.
int RunLeaderSim(const std::string& arguments, std::string& out) {
  FILE* pipe = popen((LEADER_SIM_EXE " " + arguments).c_str(), "r");
  std::array<char, 4096> buffer{};
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  return pclose(pipe);
}

TEST(LeaderSimGame, AFailedExpectationShowsWhatWasExpectedAndWhatCameNearest) {
  const std::string path = ::testing::TempDir() + "game_fails.yaml";
  std::ofstream(path) << "name: expectations the game does not meet\n"
                         "duration: 0.6 s\n"
                         "stimuli:\n"
                         "  - {at: 0.2 s, key: b}\n"
                         "  - {at: 0.3 s, key: t}\n"
                         "expect:\n"
                         "  - {spi: 0x01, within: [0.1 s, 0.15 s]}\n"    // too early
                         "  - {led: red, at: 0.4 s}\n"                   // it is blue
                         "  - {console: \"sent beacon event\\r\", before: 0.3 s}\n"  // met
                         "  - {spi: 0x10, within: [0.1 s, 0.5 s]}\n";  // no game without a button
  std::string out;
  const int status = RunLeaderSim(path + " --firmware " LEADER_GAME_IMAGE " 2>&1", out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_THAT(out, ::testing::ContainsRegex(
                       "FAILED \\(line 7\\): expected spi mosi 0x01 within \\[0\\.100 s, 0\\.150 s\\]; got nearest: "
                       "spi mosi 0x01 miso 0x00 at 0\\.200 s"));
  EXPECT_THAT(out, ::testing::HasSubstr("FAILED (line 8): expected eyes red at 0.400 s; got eyes blue"));
  EXPECT_THAT(out, ::testing::ContainsRegex(
                       "FAILED \\(line 10\\): expected spi mosi 0x10 within \\[0\\.100 s, 0\\.500 s\\]; got never; "
                       "nearest spi: spi mosi 0x.. miso 0x00 at 0\\.[0-9]{3} s"));
  EXPECT_THAT(out, ::testing::HasSubstr("; bytes sent inside the window: 5 transfers: 0xFF x4 (first at 0.144 s), "
                                        "0x01 x1 (first at 0.200 s)\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("expectations: 1 passed, 3 failed"));
}

// The summary tells what the game did: keys that light the eyes, toggle the dunk servo
// and send 0x05 are no team colour and no dunk; the game's own are.
TEST(LeaderSimGame, TheSummaryCountsTheGamesColourAndDunksNotTheKeys) {
  const std::string path = ::testing::TempDir() + "keys_then_game.yaml";
  std::ofstream(path) << "duration: 8 s\n"
                         "stimuli:\n"
                         "  - {at: 0.3 s, key: r}\n"   // the eyes red
                         "  - {at: 0.4 s, key: q}\n"   // every servo toggled, the dunk servo out
                         "  - {at: 0.5 s, key: c}\n"   // 0x05
                         "  - {at: 1 s, press: load, hold: 30 ms}\n"
                         "  - {at: 1.5 s, beacon: 909 Hz}\n"
                         "  - {at: 2 s, press: dunk}\n"
                         "  - {at: 3 s, follower: {answer: 0x04, count: 2}}\n"
                         "  - {at: 6 s, press: dunk}\n"
                         "  - {at: 7 s, follower: {answer: 0x04, count: 1}}\n";
  std::string out;
  RunLeaderSim(path + " --firmware " LEADER_GAME_IMAGE " 2>&1 >/dev/null", out);  // the summary alone
  EXPECT_THAT(out, ::testing::ContainsRegex("team colour:    blue \\(at 1\\.[56][0-9]+ s\\)")) << out;
  EXPECT_THAT(out, ::testing::HasSubstr("dunks:          2 started, 1 completed\n")) << out;
}

}  // namespace
