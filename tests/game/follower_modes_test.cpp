// The leader's reaction to each kind of follower: it reads whatever is clocked back and
// acts on 0x04 alone (in Dunking: a target report, the first of which starts a dunk);
// a silent follower's 0x00 or 0xFF and every other garbage byte change nothing.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game_board.h"

namespace gametest {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kDunkingMs = 1000;  // the fixture's game is in Dunking from here on
constexpr char kTargetLine[] = "received HW TARGET REACHED\r\n";

struct FollowerInDunking : ::testing::Test {
  GameBoard game{kLeaderImage, sim::LeaderBoard::Options{true, 5}};
  size_t mark = 0;

  void SetUp() override {
    ASSERT_TRUE(game.ok());
    game.RunUntilMs(GameBoard::kStartUpMs);
    sim::LeaderBoard& board = game.board();
    game.AtMs(300, [&] { board.load_button().PressFor(20 * sim::kMs); });
    game.RunUntilMs(500);
    game.BeaconAligning(kRedBeacon.counts);
    game.AtMs(700, [&] { board.dunk_button().PressFor(150 * sim::kMs); });
    game.RunUntilMs(kDunkingMs);
    ASSERT_THAT(game.Commands(), ElementsAre(0x10, 0x01, 0x02));
    mark = game.Mark();
  }
  sim::Follower& follower() { return game.board().follower(); }
  std::vector<uint8_t> ReadSince(double ms) {
    std::vector<uint8_t> read;
    for (const GameBoard::Transfer& transfer : game.Transfers(ms)) read.push_back(transfer.miso);
    return read;
  }
  int TargetReports() { return Count(game.ConsoleSince(mark), kTargetLine); }
  // Times the dunk servo went out since Dunking began.
  int DunksOut() {
    int out = 0;
    for (const sim::TraceRecord* r : game.board().log().Of<sim::trace::Servo>()) {
      const auto& servo = r->Get<sim::trace::Servo>();
      out += servo.channel == 4 && servo.width_us > 2000 && game.Ms(r->time) > kDunkingMs ? 1 : 0;
    }
    return out;
  }
};

TEST_F(FollowerInDunking, ASilentFollowerReadsAsTheFloatingLineAndIsIgnored) {
  const struct {
    const char* name;
    uint8_t last_answer;  // its last bit is the level the line keeps
    uint8_t read;
  } cases[] = {{"after 0x00", 0x00, 0x00}, {"after 0x05", 0x05, 0xFF}};
  for (const auto& c : cases) {
    follower().QueueAnswer(c.last_answer);
    follower().SetMode(sim::Follower::Mode::kSilent);
    game.RunMs(150);  // the scripted answer goes out with the next query
    const double silent_ms = game.now_ms();
    game.RunMs(3000);
    const std::vector<uint8_t> read = ReadSince(silent_ms);
    EXPECT_GE(read.size(), 29u) << c.name << ": the queries go on";
    EXPECT_THAT(read, Each(c.read)) << c.name;
  }
  EXPECT_EQ(TargetReports(), 0);
  EXPECT_EQ(DunksOut(), 0);
  EXPECT_THAT(game.Commands(kDunkingMs), IsEmpty()) << "the leader does not notice a missing follower";
}

TEST_F(FollowerInDunking, GarbageIsReadByteByByteAndOnly0x04Counts) {
  follower().SetMode(sim::Follower::Mode::kGarbage);
  game.RunMs(60'000);
  const std::vector<uint8_t> read = ReadSince(kDunkingMs);
  ASSERT_GE(read.size(), 590u);
  const int target_answers = static_cast<int>(std::count(read.begin(), read.end(), uint8_t{0x04}));
  ASSERT_GT(target_answers, 1) << "this seed's garbage holds several 0x04";
  EXPECT_GT(std::set<uint8_t>(read.begin(), read.end()).size(), 200u) << "bytes spread over the whole range";
  EXPECT_EQ(TargetReports(), target_answers) << "each 0x04 among the garbage is a target report";
  EXPECT_EQ(DunksOut(), 1) << "one dunk: the next needs dunk mode asked for again";
  EXPECT_THAT(game.Commands(kDunkingMs), ElementsAre(0x05)) << "no other byte moves the game";
}

TEST_F(FollowerInDunking, AScriptIsAnsweredQueryByQuery) {
  follower().QueueScript({0x00, 0x04, 0x04, 0x00, 0x04});
  game.RunMs(3000);
  const std::vector<uint8_t> read = ReadSince(kDunkingMs);
  ASSERT_GE(read.size(), 6u);
  EXPECT_THAT(std::vector<uint8_t>(read.begin(), read.begin() + 6), ElementsAre(0x00, 0x04, 0x04, 0x00, 0x04, 0x00));
  EXPECT_EQ(TargetReports(), 3);
  EXPECT_EQ(DunksOut(), 1);
  const std::vector<GameBoard::Transfer> complete = game.CommandTransfers(0x05);
  ASSERT_EQ(complete.size(), 1u);
  const std::vector<GameBoard::Transfer> answers = game.Transfers(kDunkingMs);
  EXPECT_NEAR(complete[0].ms - answers[1].ms, 1500, 20) << "0x05 after the dunk's hold, from the first 0x04";
}

}  // namespace
}  // namespace gametest
