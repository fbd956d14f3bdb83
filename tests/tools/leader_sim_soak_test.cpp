// leader-sim soak as its users call it: the games it plays, what it prints and keeps,
// the replay of a kept game, and its exit statuses. A firmware that never plays a game
// (it only echoes its console) breaks the same invariants in every game.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_leader_sim.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"

namespace {

using ::testing::HasSubstr;

using Result = SimResult;

// Nothing follows this on a command line, so unlike a string placed in the middle it needs only
// the leading space.
const std::string kEcho = " --firmware " LEADER_FIRMWARE_DIR "/fw_console_echo.so";

// The process id keeps test processes running side by side apart, and the name does the same for
// tests within one process. Leftovers are removed, but the folder is not created: that is left to
// the soak run given it as --out.
std::string TempDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("leader-soak-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  return dir.string();
}

// Reads in binary so that the comparison with the generated scenario is byte for byte. A file that
// cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Three games from seed 10 use seeds 10, 11 and 12. The echo firmware starts none of them, so each
// breaks the game clock and 3 of 3 makes 100.0 %. An invariant that held is still listed, with 0
// games.
TEST(LeaderSimSoak, FailingGamesArePrintedCountedAndKeptForReplay) {
  const std::string out = TempDir("kept");
  const Result soak = RunSim("soak --games 3 --seed 10 --jobs 2 --out " + out + kEcho);
  EXPECT_EQ(soak.status, 1) << soak.out;
  for (const char* seed : {"10", "11", "12"}) {
    EXPECT_THAT(soak.out, HasSubstr(std::string("FAILED seed ") + seed + ": [1 game clock] no 0x10: the game never started"));
    EXPECT_THAT(soak.out, HasSubstr("-> " + out + "/soak-" + seed + ".yaml"));
  }
  EXPECT_THAT(soak.out, HasSubstr("soak: 3 games (seeds 10 to 12), 3 failed (100.0 %)"));
  EXPECT_THAT(soak.out, HasSubstr("[1] game clock       broken in 3 games (100.0 %)"));
  EXPECT_THAT(soak.out, HasSubstr("[7] no reset         broken in 0 games (0.0 %)"));

  // The kept file is the game itself, and playing it breaks the same invariant.
  const std::string kept = out + "/soak-11.yaml";
  // Generating seed 11 again must give the very text that was kept, which ties the seed in the
  // file's name to its content even with two workers.
  EXPECT_EQ(Slurp(kept), sim::scenario::WriteScenario(sim::soak::GenerateMatch(11)));
  const Result replay = RunSim(kept + " --quiet" + kEcho);
  EXPECT_EQ(replay.status, 1) << replay.out;
  EXPECT_THAT(replay.out, HasSubstr("BROKEN [1] game clock: no 0x10: the game never started"));
  EXPECT_THAT(replay.out, HasSubstr("BROKEN [5] query clock: no 0xFF query at all"));
  std::filesystem::remove_all(out);
}

// Seeds 3 to 6 are played by one worker and then by four, each run with its own folder so that
// neither touches the other's files.
TEST(LeaderSimSoak, TheSameSeedsGiveTheSameFailuresWhateverTheWorkers) {
  const std::string one = TempDir("one"), many = TempDir("many");
  const Result a = RunSim("soak --games 4 --seed 3 --jobs 1 --out " + one + kEcho);
  const Result b = RunSim("soak --games 4 --seed 3 --jobs 4 --out " + many + kEcho);
  auto failures = [](const std::string& text, const std::string& dir) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // The path after the arrow differs between the two folders, so it is cut off, leaving only
      // the seed and the broken invariant. A line without that path is kept whole.
      if (line.rfind("FAILED", 0) == 0) lines.push_back(line.substr(0, line.find(" -> " + dir)));
    }
    // Workers may finish their games in any order, so only the set of failures is compared, not
    // their sequence.
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(failures(a.out, one), failures(b.out, many));
  // Two empty lists would be equal too, so the count shows that every game was reported.
  EXPECT_EQ(failures(a.out, one).size(), 4u);
  std::filesystem::remove_all(one);
  std::filesystem::remove_all(many);
}

// The large seed is the greatest signed 64-bit value: one game would fit, but the second would
// need a seed beyond it. A firmware that cannot be loaded also gives status 2, which keeps it
// apart from the 1 of a failed game.
TEST(LeaderSimSoak, UsageErrorsExitWithStatus2) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"soak --games 0", "--games"},
      {"soak --jobs 0", "--jobs"},
      {"soak --seed 9223372036854775807 --games 2", "soak: --seed plus --games goes beyond the largest seed"},
      {"soak --seed -1", "--seed"},
      {"--trace run.jsonl soak", "soak: give soak's options after it"},
      {"soak --bogus", "--bogus"},
      {"soak --games 1 --firmware /nonexistent/image.so", "cannot load firmware image /nonexistent/image.so"},
  };
  for (const auto& c : cases) {
    const Result result = RunSim(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.arguments;
  }
}

TEST(LeaderSimSoak, Help) {
  const Result help = RunSim("soak --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--games"));
  // The help text must show $(nproc) literally. It is only compared here and no shell expands it.
  EXPECT_THAT(help.out, HasSubstr("leader-sim soak --games 1000 --jobs $(nproc)"));
}

}  // namespace
