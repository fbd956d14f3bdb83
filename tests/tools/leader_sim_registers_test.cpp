// leader-sim --registers: the register access log of a short run of the board's own
// firmware (the first 3 s of the dunk scenario), whole and filtered.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "run_leader_sim.h"

namespace {

constexpr int kSpiHandlerLevel = 5;  // the firmware's interrupt map
constexpr int kInputCaptureLevel = 7;

std::vector<nlohmann::json> ReadLog(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class RegisterLog : public ::testing::Test {
 protected:
  std::vector<nlohmann::json> Run(const std::string& extra, const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    const SimResult result = RunSim(std::string("--quiet --for 3s --allow-undecided --firmware " LEADER_GAME_IMAGE
                                                " " LEADER_SOURCE_DIR "/scenarios/dunk.yaml --registers ") +
                                    path + " " + extra);
    EXPECT_EQ(result.status, 0) << result.out;
    return ReadLog(path);
  }
};

TEST_F(RegisterLog, HoldsTheCommandsWrittenToTheFollowerAndTheLevelOfEachAccess) {
  const std::vector<nlohmann::json> log = Run("", "registers-all.jsonl");
  ASSERT_FALSE(log.empty());
  std::vector<int> commands;  // SPI1BUF writes other than the 0xFF queries
  double game_start_at = -1;
  std::set<int> spi_buffer_read_levels, capture_levels;
  double last_t = 0;
  for (const nlohmann::json& line : log) {
    const double t = line.at("t").get<double>();
    EXPECT_GE(t, last_t) << line;  // in time order
    last_t = t;
    const std::string name = line.at("register"), access = line.at("access");
    ASSERT_TRUE(access == "read" || access == "write") << line;
    if (name == "SPI1BUF" && access == "write" && line.at("value") != 0xFF) {
      commands.push_back(line.at("value"));
      if (line.at("value") == 0x10 && game_start_at < 0) game_start_at = t;
    }
    if (name == "SPI1BUF" && access == "read") spi_buffer_read_levels.insert(line.at("level").get<int>());
    if (name.rfind("IC3BUF", 0) == 0) capture_levels.insert(line.at("level").get<int>());
  }
  // GAME_START at the load button's release, the beacon found, dunk mode.
  EXPECT_EQ(commands, (std::vector<int>{0x10, 0x01, 0x02}));
  EXPECT_GT(game_start_at, 0.53);
  EXPECT_LT(game_start_at, 0.56);
  // The answer byte is read in the SPI handler; the beacon's edges in the capture handler.
  EXPECT_TRUE(spi_buffer_read_levels.count(kSpiHandlerLevel)) << "SPI1BUF read levels seen: " << spi_buffer_read_levels.size();
  EXPECT_EQ(capture_levels, (std::set<int>{kInputCaptureLevel}));
}

TEST_F(RegisterLog, TheFilterKeepsExactlyTheMatchingLinesOfTheWholeLog) {
  const std::vector<nlohmann::json> all = Run("", "registers-whole.jsonl");
  const std::vector<nlohmann::json> kept = Run("--registers-filter 'SPI1*,ic3*'", "registers-kept.jsonl");
  std::vector<nlohmann::json> expected;
  for (const nlohmann::json& line : all) {
    const std::string name = line.at("register");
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
