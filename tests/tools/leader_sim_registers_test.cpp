// leader-sim --registers: the register access log of a short run of the board's own
// firmware, whole and filtered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "run_leader_sim.h"

namespace {

constexpr int kSpiHandlerLevel = 5;  // the firmware's interrupt map
constexpr int kInputCaptureLevel = 7;

// The lines of a log; a short run writes a few hundred thousand, so the tests parse only
// the ones they look into.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string RegisterOf(const std::string& line) {
  const std::string key = "\"register\":\"";
  const size_t start = line.find(key);
  if (start == std::string::npos) return "";
  const size_t from = start + key.size();
  return line.substr(from, line.find('"', from) - from);
}

class RegisterLog : public ::testing::Test {
 protected:
  // The first 2.5 s of the dunk scenario: the game started, the beacon found, dunk mode.
  std::vector<std::string> Run(const std::string& extra, const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    const SimResult result = RunSim(std::string("--quiet --for 2.5s --allow-undecided --firmware " LEADER_GAME_IMAGE
                                                " " LEADER_SOURCE_DIR "/scenarios/dunk.yaml --registers ") +
                                    path + " " + extra);
    EXPECT_EQ(result.status, 0) << result.out;
    return ReadLines(path);
  }
};

TEST_F(RegisterLog, HoldsTheCommandsWrittenToTheFollowerAndTheLevelOfEachAccess) {
  const std::vector<std::string> log = Run("", "registers-all.jsonl");
  ASSERT_FALSE(log.empty());
  const nlohmann::json first = nlohmann::json::parse(log.front());
  for (const char* field : {"t", "register", "access", "value", "address", "level"}) {
    EXPECT_TRUE(first.contains(field)) << field << " missing from " << log.front();
  }
  std::vector<int> commands;  // SPI1BUF writes other than the 0xFF queries
  double game_start_at = -1;
  std::set<int> spi_buffer_read_levels, capture_levels;
  double last_t = 0;
  for (const std::string& text : log) {
    ASSERT_EQ(text.rfind("{\"t\":", 0), 0u) << text;
    const double t = std::strtod(text.c_str() + 5, nullptr);
    EXPECT_GE(t, last_t) << text;  // in time order
    last_t = t;
    const std::string name = RegisterOf(text);
    if (name != "SPI1BUF" && name != "IC3BUF") continue;
    const nlohmann::json line = nlohmann::json::parse(text);
    const std::string access = line.at("access");
    const int level = line.at("level");
    if (name == "IC3BUF") {
      capture_levels.insert(level);
    } else if (access == "read") {
      spi_buffer_read_levels.insert(level);
    } else if (line.at("value") != 0xFF) {
      commands.push_back(line.at("value"));
      if (line.at("value") == 0x10 && game_start_at < 0) game_start_at = t;
    }
  }
  // GAME_START at the load button's release, the beacon found, dunk mode.
  EXPECT_EQ(commands, (std::vector<int>{0x10, 0x01, 0x02}));
  EXPECT_GT(game_start_at, 0.53);
  EXPECT_LT(game_start_at, 0.56);
  // The answer byte is read in the SPI handler; the beacon's edges in the capture handler.
  EXPECT_TRUE(spi_buffer_read_levels.count(kSpiHandlerLevel)) << "SPI1BUF read at " << spi_buffer_read_levels.size() << " levels";
  EXPECT_EQ(capture_levels, (std::set<int>{kInputCaptureLevel}));
}

TEST_F(RegisterLog, TheFilterKeepsExactlyTheMatchingLinesOfTheWholeLog) {
  const std::vector<std::string> all = Run("", "registers-whole.jsonl");
  const std::vector<std::string> kept = Run("--registers-filter 'SPI1*,ic3*'", "registers-kept.jsonl");
  std::vector<std::string> expected;
  for (const std::string& line : all) {
    const std::string name = RegisterOf(line);
    if (name.rfind("SPI1", 0) == 0 || name.rfind("IC3", 0) == 0) expected.push_back(line);
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_LT(expected.size(), all.size());
  EXPECT_EQ(kept, expected);
}

TEST(RegisterLogOptions, AreRefusedWithAReasonAndStatus2) {
  const struct {
    const char* arguments;
    const char* says;
  } cases[] = {
      {"--registers-filter 'SPI1*'", "--registers-filter requires --registers"},
      {"--registers /dev/null --registers-filter ''", "the filter is empty"},
      {"--registers /dev/null --registers-filter 'SPI1*,'", "pattern 2 is empty"},
      {"--registers /dev/null --registers-filter 'NOPE*'", "matches no register"},
      {"--registers /dev/full --for 1s --allow-undecided", "cannot write the register log /dev/full: No space left"},
      {"--registers " LEADER_SOURCE_DIR "/scenarios/dunk.yaml " LEADER_SOURCE_DIR "/scenarios/dunk.yaml",
       "cannot write the register log"},
  };
  for (const auto& c : cases) {
    const SimResult result = RunSim(std::string("--quiet --firmware " LEADER_GAME_IMAGE " ") + c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.arguments << "\n" << result.out;
  }
}

}  // namespace
