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

#include <nlohmann/json.hpp>

#include "run_leader_sim.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"

namespace {

using ::testing::HasSubstr;

using Result = SimResult;

// The suite drives the soak command through RunSim and judges it by exit status, printed text and
// the files it leaves, which are kept scenarios and JSON reports. With the echo firmware the
// number of failed games equals the number played, so the expected counts are known beforehand.
// Status 1 stands for failed games and 2 for a refused command. Tests that write files get a path
// of their own from TempDir and delete it at the end, while Slurp and LinesStarting fetch what is
// compared. The constant begins with a space so that it can be appended straight to a command.
const std::string kEcho = " --firmware " LEADER_FIRMWARE_DIR "/fw_console_echo.so";

// The process id in the name keeps test programs running side by side apart, and remove_all clears
// what an earlier process with the same id left. The directory is not created here: a test that
// puts files or reports into it must create it first.
std::string TempDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("leader-soak-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  return dir.string();
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error, so it shows up as a failed comparison in the caller.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LeaderSimSoak, FailingGamesArePrintedCountedAndKeptForReplay) {
  const std::string out = TempDir("kept");
  const Result soak = RunSim("soak --games 3 --seed 10 --jobs 2 --out " + out + kEcho);
  EXPECT_EQ(soak.status, 1) << soak.out;
  // Three games from seed 10 are seeds 10, 11 and 12. Two workers may finish in either order, so
  // the lines are looked for anywhere in the output.
  for (const char* seed : {"10", "11", "12"}) {
    EXPECT_THAT(soak.out, HasSubstr(std::string("FAILED seed ") + seed + ": [1 game clock] no 0x10: the game never started"));
    EXPECT_THAT(soak.out, HasSubstr("-> " + out + "/soak-" + seed + ".yaml"));
  }
  EXPECT_THAT(soak.out, HasSubstr("soak: 3 games (seeds 10 to 12), 3 failed (100.0 %)"));
  EXPECT_THAT(soak.out, HasSubstr("[1] game clock       broken in 3 games (100.0 %)"));
  // An invariant that held still has its row, with a count of 0.
  EXPECT_THAT(soak.out, HasSubstr("[7] no reset         broken in 0 games (0.0 %)"));

  // The kept file is the game itself, and playing it breaks the same invariant.
  const std::string kept = out + "/soak-11.yaml";
  // The seed alone determines the game, so generating seed 11 again here must give the very text
  // the soak wrote.
  EXPECT_EQ(Slurp(kept), sim::scenario::WriteScenario(sim::soak::GenerateMatch(11)));
  const Result replay = RunSim(kept + " --quiet" + kEcho);
  EXPECT_EQ(replay.status, 1) << replay.out;
  EXPECT_THAT(replay.out, HasSubstr("BROKEN [1] game clock: no 0x10: the game never started"));
  EXPECT_THAT(replay.out, HasSubstr("BROKEN [5] query clock: no 0xFF query at all"));
  std::filesystem::remove_all(out);
}

TEST(LeaderSimSoak, TheSameSeedsGiveTheSameFailuresWhateverTheWorkers) {
  const std::string one = TempDir("one"), many = TempDir("many");
  const Result a = RunSim("soak --games 4 --seed 3 --jobs 1 --out " + one + kEcho);
  const Result b = RunSim("soak --games 4 --seed 3 --jobs 4 --out " + many + kEcho);
  // The two runs keep their games in different directories, so each line is cut at " -> " plus its
  // directory before comparing. A line without that part stays whole, since find then gives npos.
  // Sorting removes the order in which four workers happened to finish.
  auto failures = [](const std::string& text, const std::string& dir) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("FAILED", 0) == 0) lines.push_back(line.substr(0, line.find(" -> " + dir)));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(failures(a.out, one), failures(b.out, many));
  // Two empty lists would also be equal, so the count is checked too: seeds 3 to 6 make four
  // lines.
  EXPECT_EQ(failures(a.out, one).size(), 4u);
  std::filesystem::remove_all(one);
  std::filesystem::remove_all(many);
}

// Searching backwards from position 0 can match only at the start of a line, so a prefix further
// along does not count. Lines keep their printed order, and callers sort them where that order may
// vary.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// A worker stopped in the middle of a game (as by kill -STOP) is given up at the game's
// limit: its game reported as hung and kept, the worker killed, and the games after it
// played by another worker. The other games are quick, but on a machine slow enough they
// may pass the limit too: the test asks of them only that each has its line.
TEST(LeaderSimSoak, AStoppedWorkerIsGivenUpAndTheSoakGoesOn) {
  const std::string out = TempDir("hung");
  // The report lies beside the directory, not in it, so it needs its own removal at the end.
  const std::string report = out + "-report.json";
  // Seed 21 is the middle one of 20 to 22. With a single worker, one game therefore comes before
  // the stop and one after it, and the last can only be played if the worker is replaced.
  const Result soak = RunSim("soak --games 3 --seed 20 --jobs 1 --game-limit 4s --stop-in-seed 21 --report " + report +
                             " --out " + out + kEcho);
  EXPECT_EQ(soak.status, 1) << soak.out;
  EXPECT_THAT(soak.out, HasSubstr("HUNG seed 21: no result after "));
  EXPECT_THAT(soak.out, HasSubstr("(this game's limit: 4.0 s); its worker was killed -> " + out + "/soak-21.yaml"));
  EXPECT_EQ(Slurp(out + "/soak-21.yaml"), sim::scenario::WriteScenario(sim::soak::GenerateMatch(21)));
  // The two counts must add up to one, so a game reported both ways, twice or not at all fails.
  // The colon ends the number, so seed 20 cannot match a longer one.
  for (const char* seed : {"20", "22"}) {
    EXPECT_EQ(LinesStarting(soak.out, std::string("FAILED seed ") + seed + ":").size() +
                  LinesStarting(soak.out, std::string("HUNG seed ") + seed + ":").size(),
              1u)
        << seed << "\n" << soak.out;
  }
  EXPECT_THAT(soak.out, HasSubstr("soak: 3 games (seeds 20 to 22), 3 failed (100.0 %)"));
  // With exceptions off, text that is not JSON gives a discarded value. The assertion below then
  // fails and prints that text.
  const auto figures = nlohmann::json::parse(Slurp(report), nullptr, false);
  ASSERT_TRUE(figures.is_object()) << Slurp(report);
  EXPECT_EQ(figures["played"], 3);
  EXPECT_GE(figures["hung"].get<int>(), 1);
  bool listed = false;
  for (const auto& failure : figures["failures"]) listed |= failure["seed"] == 21 && failure["kind"] == "hung";
  EXPECT_TRUE(listed) << figures.dump(2);
  std::filesystem::remove_all(out);
  std::filesystem::remove(report);
}

// The shards' reports add up to the figures of the soak played in one run: the same
// failing games with the same accounts, the same counts; only the speed differs.
TEST(LeaderSimSoak, TheShardsOfASoakMergeIntoTheWholeSoak) {
  const std::string dir = TempDir("shards");
  // The reports go straight into this directory, and soak refuses to write a report into a folder
  // that does not exist.
  std::filesystem::create_directories(dir);
  // The whole run and the shards share one kept folder. FAILED lines end with the kept file's
  // path, so a different folder would make equal failures compare as different.
  const std::string common = " --games 7 --seed 30 --jobs 2 --out " + dir + "/kept" + kEcho;
  const Result whole = RunSim("soak" + common + " --report " + dir + "/whole.json");
  EXPECT_EQ(whole.status, 1) << whole.out;
  std::string shards;
  for (int k = 1; k <= 3; ++k) {
    const std::string report = dir + "/shard" + std::to_string(k) + ".json";
    const Result shard = RunSim("soak" + common + " --shard " + std::to_string(k) + "/3 --report " + report);
    EXPECT_EQ(shard.status, 1) << shard.out;
    EXPECT_THAT(shard.out, HasSubstr(" (shard " + std::to_string(k) + "/3 of seeds 30 to 36)"));
    shards += " " + report;
  }
  const Result merged = RunSim("soak --merge" + shards + " --report " + dir + "/merged.json");
  EXPECT_EQ(merged.status, 1) << merged.out;

  auto sorted = [](std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(LinesStarting(merged.out, "FAILED")), sorted(LinesStarting(whole.out, "FAILED")));
  EXPECT_EQ(LinesStarting(merged.out, "FAILED").size(), 7u);
  // The rows of the invariant table are compared unsorted: their order must match as well as their
  // counts.
  EXPECT_EQ(LinesStarting(merged.out, "  ["), LinesStarting(whole.out, "  ["));
  EXPECT_THAT(merged.out, HasSubstr("soak: 7 games (seeds 30 to 36, 3 shards), 7 failed (100.0 %), "));
  EXPECT_THAT(merged.out, HasSubstr(" games/s per core"));

  // Removes the fields that may rightly differ. Erasing a key that a report lacks does nothing, so
  // one list serves both the merged and the whole report.
  auto figures = [&](const std::string& name) {
    nlohmann::json report = nlohmann::json::parse(Slurp(dir + "/" + name), nullptr, false);
    // The speed, and which shards the figures came from.
    for (const char* field : {"wall_s", "core_s", "jobs", "shard", "shards"}) report.erase(field);
    return report;
  };
  // JSON arrays compare element by element, so the merge must also list the failures in the same
  // order as the whole run.
  EXPECT_EQ(figures("merged.json"), figures("whole.json"));
  std::filesystem::remove_all(dir);
}

TEST(LeaderSimSoak, AMergeOfReportsThatAreNotOneSoakIsRefused) {
  const std::string dir = TempDir("merge");
  std::filesystem::create_directories(dir);
  // Writes 1.json and 2.json, named after the first character of "1/2" and "2/2". Together they
  // cover seeds 40 and 41.
  for (const char* shard : {"1/2", "2/2"}) {
    RunSim("soak --games 2 --seed 40 --jobs 1 --out " + dir + "/kept --shard " + shard + " --report " + dir + "/" +
           std::string(1, shard[0]) + ".json" + kEcho);
  }
  // The same shard number, but of three games: it fits 1.json by number and not by seed range.
  RunSim("soak --games 3 --seed 40 --jobs 1 --out " + dir + "/kept --shard 2/2 --report " + dir + "/other.json" + kEcho);
  // Valid JSON with the wrong content, so the refusal has to come from what the file says. The
  // temporary stream closes at the end of the statement, before any merge reads the file.
  std::ofstream(dir + "/junk.json") << "{\"report\": \"something else\"}";
  const struct {
    std::string reports;
    const char* message;
  } cases[] = {
      {"1.json", "shard 2/2 is missing"},
      {"1.json 1.json", "shard 1/2 is given twice"},
      {"1.json other.json", "report 2 is of another soak (shard 2/2 of seeds 40 to 42; report 1: shard 1/2 of seeds 40 to 41)"},
      {"1.json junk.json", "junk.json: not a leader-sim soak report"},
      {"1.json nothere.json", "nothere.json: not a file"},
  };
  // Each name gets the directory in front, so "1.json other.json" becomes two full paths.
  for (const auto& c : cases) {
    std::string paths;
    std::istringstream names(c.reports);
    for (std::string name; names >> name;) paths += " " + dir + "/" + name;
    const Result result = RunSim("soak --merge" + paths);
    EXPECT_EQ(result.status, 2) << c.reports << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.reports;
  }
  // The same shard files merge when the set is complete, which ties the refusals above to the
  // combinations. Status 1 here comes from the failed games, not from the merge.
  const Result whole = RunSim("soak --merge " + dir + "/1.json " + dir + "/2.json");
  EXPECT_EQ(whole.status, 1) << whole.out;
  EXPECT_THAT(whole.out, HasSubstr("soak: 2 games (seeds 40 to 41, 2 shards), 2 failed"));
  std::filesystem::remove_all(dir);
}

TEST(LeaderSimSoak, UsageErrorsExitWithStatus2) {
  // Each message is a fragment that must appear in the output. The large seed is the highest
  // signed 64-bit value, so a second game would need a seed one beyond it. The shard rows cover K
  // above N, K of zero, a negative N and trailing text.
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
      {"soak --shard 3/2", "soak: --shard: expected K/N with 1 <= K <= N <= 1000000, such as 2/4, got \"3/2\""},
      {"soak --shard 0/2", "--shard: expected K/N"},
      {"soak --shard 1/-2", "--shard: expected K/N"},
      {"soak --shard 1/2x", "--shard: expected K/N"},
      {"soak --game-limit 10", "soak: --game-limit: "},
      {"soak --game-limit 0s", "soak: --game-limit: the limit must be above 0"},
      {"soak --merge a.json --games 3", "--games excludes --merge"},
      {"soak --image x.elf --firmware y.so", "excludes"},
      {"soak --games 1 --image /nonexistent/leader.elf", "/nonexistent/leader.elf"},
      // A directory or a device as the image: refused, not an uncaught exception.
      {"soak --games 1 --firmware /tmp", "cannot load firmware image /tmp: it is a directory"},
      {"soak --games 1 --image /dev/zero", "cannot open /dev/zero: it is not a regular file"},
      {"soak --games 1 --report /nonexistent/soak.json", "soak: cannot write the report /nonexistent/soak.json: the folder"},
  };
  // Status 2 is shared by all these refusals, so the message is what shows that the intended one
  // was given.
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
  EXPECT_THAT(help.out, HasSubstr("leader-sim soak --games 1000 --jobs $(nproc)"));
}

}  // namespace
