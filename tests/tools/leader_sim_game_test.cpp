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
  const std::string command = LEADER_SIM_EXE " " + path + " --firmware " LEADER_GAME_IMAGE " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer{};
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  const int status = pclose(pipe);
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

}  // namespace
