// The leader's game state machine on the board: events posted into its queue as its
// posters would, or made by the buttons; command bytes read off the SPI pins, lines off
// the console, servo widths off the servos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ES_Events.h"
#include "LeaderService.h"
#include "SPIQueryLeaderService.h"
#include "game_board.h"

namespace gametest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kBrowL0 = 500.0, kBrowR0 = 2250.0;  // start widths, us
constexpr double kBrowFrom0 = 674.8, kBrowFrom1 = 150.0;
constexpr double kDunkDown = 500.0, kDunkUp = 2250.0;
constexpr char kGameEndLines[] =
    "NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME DURATION TIMEOUT\r\n"
    "WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE\r\n";

Bytes Drop(Bytes bytes, uint8_t unwanted) {
  std::erase(bytes, unwanted);
  return bytes;
}

class LeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { game.StartUp(); }

  // Posts to the leader and lets it and whoever it posted to run.
  void PostLeader(uint32_t type, uint32_t param = 0) {
    ASSERT_TRUE(game.Post(kLeaderService, type, param));
    game.RunMs(20);
  }
  void ToGameStart() {
    PostLeader(HW_LOADMODE);
    ASSERT_EQ(game.LeaderState(), GameStart);
  }
  void ToLoading() {
    ToGameStart();
    PostLeader(HW_BEACON);
    ASSERT_EQ(game.LeaderState(), Loading);
  }
  void ToDunking() {
    ToLoading();
    PostLeader(HW_DUNKMODE);
    ASSERT_EQ(game.LeaderState(), Dunking);
  }
  double DunkWidth() { return GameBoard::Width(game.board().dunk_servo()); }

  GameBoard game{kProbeImage};
};

TEST_F(LeaderTest, IdleAfterItsInitAndEitherButtonStartsTheGame) {
  EXPECT_EQ(game.LeaderState(), GameIdle);
  for (const char* button : {"dunk", "load"}) {
    SCOPED_TRACE(button);
    GameBoard fresh{kProbeImage};
    fresh.StartUp();
    sim::PushButton& pressed = std::string(button) == "dunk" ? fresh.board().dunk_button() : fresh.board().load_button();
    pressed.PressFor(150 * kMs);
    fresh.RunMs(200);
    EXPECT_EQ(fresh.LeaderState(), GameStart);
    EXPECT_EQ(fresh.TakeSent(), Bytes{0x10});
    EXPECT_EQ(Count(fresh.TakeConsole(), "sending GAME_START event to follower\r\n"), 1);

    // Further presses before the first beacon change nothing.
    fresh.board().dunk_button().PressFor(150 * kMs);
    fresh.RunMs(200);
    fresh.board().load_button().PressFor(150 * kMs);
    fresh.RunMs(200);
    EXPECT_EQ(Drop(fresh.TakeSent(), 0x08), Bytes{});
    EXPECT_EQ(fresh.LeaderState(), GameStart);
  }
}

TEST_F(LeaderTest, FirstBeaconFlicksBothBrowsAndSendsBeacon) {
  ToGameStart();
  game.AfterMisalignedReport();
  ASSERT_EQ(GameBoard::Width(game.board().left_brow()), kBrowL0);
  ASSERT_EQ(GameBoard::Width(game.board().right_brow()), kBrowR0);

  PostLeader(HW_BEACON);
  game.RunMs(40);  // the new widths show from the next 20 ms frame
  EXPECT_EQ(game.TakeConsole(), "sending HW_BEACON event to follower\r\n");
  EXPECT_EQ(game.TakeSent(), Bytes{0x01});
  EXPECT_NEAR(GameBoard::Width(game.board().left_brow()), kBrowFrom0, 0.01);
  EXPECT_NEAR(GameBoard::Width(game.board().right_brow()), kBrowFrom1, 0.01);
  EXPECT_EQ(game.LeaderState(), Loading);
}

struct Row {
  LeaderState_t state;
  ES_EventType_t event;
  const char* line;  // "" for none
  Bytes sent;
  LeaderState_t next;
};

TEST_F(LeaderTest, TransitionTable) {
  const Row rows[] = {
      {GameIdle, HW_MISALIGNED, "", {}, GameIdle},
      {GameIdle, HW_TARGETREACHED, "", {}, GameIdle},
      {GameIdle, HW_BEACON, "", {}, GameIdle},
      {GameStart, HW_MISALIGNED, "", {}, GameStart},
      {GameStart, HW_TARGETREACHED, "", {}, GameStart},
      {GameStart, HW_DUNKMODE, "", {}, GameStart},
      {Loading, HW_LOADMODE, "send HW_LOADMODE to follower\r\n", {0x03}, Loading},
      {Loading, HW_BEACON, "sending HW_BEACON event to follower\r\n", {0x01}, Loading},
      {Loading, HW_MISALIGNED, "sending HW_MISALIGNED to follower\r\n", {0x08}, Loading},
      {Loading, HW_TARGETREACHED, "", {}, Loading},
      {Loading, HW_ALIGNED, "", {}, Loading},
      {Loading, ES_INIT, "", {}, Loading},
      {Loading, HW_DUNKMODE, "send HW_DUNKMODE to follower\r\n", {0x02}, Dunking},
      {Dunking, HW_LOADMODE, "send HW_LOADMODE to follower\r\n", {0x03}, Dunking},
      {Dunking, HW_BEACON, "sending HW_BEACON event to follower\r\n", {0x01}, Dunking},
      {Dunking, HW_MISALIGNED, "send HW_MISALIGNED event to follower\r\n", {0x08}, Dunking},
      {Dunking, HW_DUNKMODE, "send HW_DUNKMODE to follower\r\n", {0x02}, Dunking},
      {Dunking, HW_BUTTONPRESS, "", {}, Dunking},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "state " << int{row.state} << ", event " << int{row.event});
    GameBoard fresh{kProbeImage};
    fresh.StartUp();
    if (row.state >= GameStart) {
      ASSERT_TRUE(fresh.Post(kLeaderService, HW_LOADMODE));
      fresh.RunMs(20);
    }
    if (row.state >= Loading) {
      ASSERT_TRUE(fresh.Post(kLeaderService, HW_BEACON));
      fresh.RunMs(20);
    }
    if (row.state >= Dunking) {
      ASSERT_TRUE(fresh.Post(kLeaderService, HW_DUNKMODE));
      fresh.RunMs(20);
    }
    ASSERT_EQ(fresh.LeaderState(), row.state);
    fresh.AfterMisalignedReport();

    ASSERT_TRUE(fresh.Post(kLeaderService, row.event));
    fresh.RunMs(20);
    EXPECT_EQ(fresh.TakeConsole(), row.line);
    EXPECT_EQ(fresh.TakeSent(), row.sent);
    EXPECT_EQ(fresh.LeaderState(), row.next);
  }
}

TEST_F(LeaderTest, DunkWhenTheFollowerReachesItsTargetAndBackAfterTheHold) {
  ToDunking();
  game.RunMs(40);
  ASSERT_EQ(DunkWidth(), kDunkDown);
  sim::Follower& follower = game.board().follower();

  // The follower answers "target reached" to the next transfer.
  follower.QueueAnswer(REPLY_TARGETREACHED, 1);
  game.AfterQuery();
  ASSERT_EQ(game.spi().back().miso, REPLY_TARGETREACHED);
  const double reached_ms = game.Ms(game.spi().back().time);
  game.TakeConsole();
  game.RunMs(40);
  EXPECT_EQ(DunkWidth(), kDunkUp);

  // Two more reports before dunk mode is asked again: each prints, neither dunks.
  follower.QueueAnswer(REPLY_TARGETREACHED, 2);
  game.RunUntilMs(reached_ms + 1480);
  EXPECT_EQ(DunkWidth(), kDunkUp);
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), Bytes{});

  game.RunUntilMs(reached_ms + 1560);
  EXPECT_EQ(DunkWidth(), kDunkDown);
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), Bytes{0x05});
  EXPECT_EQ(Count(game.TakeConsole(), "received HW TARGET REACHED\r\n"), 2);

  // Not re-armed: a further report dunks nothing.
  follower.QueueAnswer(REPLY_TARGETREACHED, 1);
  game.RunMs(2000);
  EXPECT_EQ(DunkWidth(), kDunkDown);
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), Bytes{});
  EXPECT_EQ(Count(game.TakeConsole(), "received HW TARGET REACHED\r\n"), 1);

  // Dunk mode asked again re-arms it.
  PostLeader(HW_DUNKMODE);
  follower.QueueAnswer(REPLY_TARGETREACHED, 1);
  game.RunMs(150);
  EXPECT_EQ(DunkWidth(), kDunkUp);
  game.RunMs(1600);
  EXPECT_EQ(DunkWidth(), kDunkDown);
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), (Bytes{0x02, 0x05}));
}

TEST_F(LeaderTest, ATargetReachedThatFindsTheQueueFullIsKeptAndCounted) {
  ToDunking();
  game.RunMs(40);
  game.TakeConsole();
  // Ten events the leader ignores fill its queue; the report posted as the follower
  // link's handler posts it waits for room instead of being lost.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(game.Post(kLeaderService, HW_ALIGNED));
  EXPECT_FALSE(game.Post(kLeaderService, HW_TARGETREACHED)) << "full";
  EXPECT_TRUE(game.Call<bool>("fw_post_leader_kept", static_cast<uint32_t>(HW_TARGETREACHED)));
  EXPECT_EQ(game.Call<uint32_t>("fw_kept_posts"), 1u);
  game.RunMs(40);
  EXPECT_EQ(DunkWidth(), kDunkUp);
  EXPECT_EQ(Count(game.TakeConsole(), "received HW TARGET REACHED\r\n"), 1);
  EXPECT_EQ(game.Call<uint32_t>("fw_lost_posts"), 0u);
}

TEST_F(LeaderTest, DunkModeDuringTheHoldRestartsItAndTheDunkEndsAtRest) {
  ToDunking();
  const double first_ms = game.now_ms();
  PostLeader(HW_TARGETREACHED);  // out
  game.RunUntilMs(first_ms + 1000);
  EXPECT_EQ(DunkWidth(), kDunkUp);
  PostLeader(HW_DUNKMODE);       // re-armed while the hold runs
  const double second_ms = game.now_ms();
  PostLeader(HW_TARGETREACHED);  // out again (it is set, not toggled), hold restarted
  game.RunMs(40);
  EXPECT_EQ(DunkWidth(), kDunkUp);
  game.TakeSent();

  // The first hold's expiry never comes; the fresh one 1500 ms after the second report.
  game.RunUntilMs(second_ms + 1480);
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), Bytes{});
  EXPECT_EQ(DunkWidth(), kDunkUp);
  game.RunUntilMs(second_ms + 1560);
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), Bytes{0x05});
  EXPECT_EQ(DunkWidth(), kDunkDown);  // back at rest
  game.RunMs(2000);
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), Bytes{});
  EXPECT_EQ(DunkWidth(), kDunkDown);
}

// How far the game has come when its clock runs out.
enum class Reached { kGameStart, kLoading, kDunking };

class GameEndTest : public ::testing::TestWithParam<Reached> {};

TEST_P(GameEndTest, The138thClockExpiryEndsTheGameForGood) {
  GameBoard game{kProbeImage};
  game.StartUp();
  game.board().load_button().PressFor(30 * kMs);
  game.RunMs(50);
  ASSERT_EQ(game.LeaderState(), GameStart);
  // The clock starts as the game start is sent (the line printed in between takes
  // some 3 ms).
  const auto start = std::find_if(game.spi().begin(), game.spi().end(), [](const sim::Follower::Transfer& b) { return b.mosi == board::follower::kGameStart; });
  ASSERT_NE(start, game.spi().end());
  const double start_ms = game.Ms(start->time);
  const sim::Cycles start_time = start->time;

  double expected_end_ms = start_ms + 138000;
  double brow_l = kBrowL0, brow_r = kBrowR0;
  if (GetParam() >= Reached::kLoading) {
    // A red median: eyes red, and the leader's first beacon flicks the brows.
    ASSERT_TRUE(game.Post(kBeaconService, HW_ALIGNED, 300));
    game.RunMs(50);
    ASSERT_EQ(game.LeaderState(), Loading);
    brow_l = kBrowFrom0;
    brow_r = kBrowFrom1;
  } else {
    game.board().Type("r");  // something for the end to turn off
  }
  // Timer 13's expiries never count as game seconds.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(game.Post(kLeaderService, ES_TIMEOUT, 13));
    game.RunMs(1);  // the leader's queue holds two
  }
  game.RunMs(500);
  if (GetParam() == Reached::kDunking) {
    ASSERT_TRUE(game.Post(kLeaderService, HW_DUNKMODE));
    game.RunMs(20);
    ASSERT_EQ(game.LeaderState(), Dunking);
    // Half-way through a second, an extra expiry of the clock counts and restarts it:
    // the end comes half a second early.
    game.RunUntilMs(start_ms + 10500);
    ASSERT_TRUE(game.Post(kLeaderService, ES_TIMEOUT, 12));
    expected_end_ms -= 500;
    // A dunk whose hold would expire after the end.
    game.RunUntilMs(expected_end_ms - 1000);
    ASSERT_TRUE(game.Post(kLeaderService, HW_TARGETREACHED));
  }
  game.RunMs(40);
  ASSERT_TRUE(game.board().eyes().red());
  const double dunk_before_end = GameBoard::Width(game.board().dunk_servo());

  game.RunUntilMs(expected_end_ms - 60);
  EXPECT_NE(game.LeaderState(), GameEnd);
  EXPECT_EQ(std::count_if(game.spi().begin(), game.spi().end(), [](const sim::Follower::Transfer& b) { return b.mosi == board::follower::kGameEnd; }), 0);
  game.TakeConsole();
  game.TakeSent();

  game.RunUntilMs(expected_end_ms + 100);
  EXPECT_EQ(game.LeaderState(), GameEnd);
  const std::string end_console = game.TakeConsole();
  EXPECT_NE(end_console.find(kGameEndLines), std::string::npos) << end_console;
  EXPECT_EQ(Drop(game.TakeSent(), 0x08), Bytes{0x09});
  const sim::Follower::Transfer& last_command = *std::find_if(game.spi().rbegin(), game.spi().rend(),
                                              [](const sim::Follower::Transfer& b) { return b.mosi != board::follower::kQuery; });
  EXPECT_EQ(last_command.mosi, 0x09);
  // The run is deterministic: the 0x09's last bit ends exactly this many SYSCLK cycles
  // before the game's 138 s (137.5 s with the extra expiry) after the 0x10's, which
  // went out some 0.87 ms after the clock started.
  constexpr sim::Cycles kEndBeforeTheClock[] = {34694, 34696, 34691};  // by Reached
  const sim::Cycles game_length = game.Cycles(GetParam() == Reached::kDunking ? 137500 : 138000);
  EXPECT_EQ(last_command.time, start_time + game_length - kEndBeforeTheClock[static_cast<int>(GetParam())]);
  EXPECT_FALSE(game.board().eyes().red());
  EXPECT_FALSE(game.board().eyes().blue());
  EXPECT_NEAR(GameBoard::Width(game.board().left_brow()), brow_l == kBrowFrom0 ? kBrowFrom1 : kBrowFrom0, 0.01);
  EXPECT_NEAR(GameBoard::Width(game.board().right_brow()), brow_r == kBrowFrom1 ? kBrowFrom0 : kBrowFrom1, 0.01);

  // Nothing changes any more: no hold expiry, presses, beacons, target reports, clock.
  for (uint32_t type : {HW_BEACON, HW_TARGETREACHED, HW_LOADMODE, HW_DUNKMODE, HW_MISALIGNED}) {
    ASSERT_TRUE(game.Post(kLeaderService, type));
    game.RunMs(20);
  }
  game.board().dunk_button().PressFor(150 * kMs);
  game.board().follower().QueueAnswer(REPLY_TARGETREACHED, 5);
  game.RunMs(3000);
  EXPECT_EQ(game.TakeSent(), Bytes{});
  EXPECT_EQ(Without(Without(game.TakeConsole(), kMisalignedLine), "received button press from Dunk button\r\n"), "");
  EXPECT_EQ(GameBoard::Width(game.board().dunk_servo()), dunk_before_end);
  EXPECT_EQ(game.LeaderState(), GameEnd);

  // The follower is still queried every 100 ms.
  const size_t queries = std::count_if(game.spi().begin(), game.spi().end(), [&](const sim::Follower::Transfer& b) {
    return b.mosi == board::follower::kQuery && game.Ms(b.time) > expected_end_ms + 200;
  });
  EXPECT_EQ(queries, 30u);
}

// The loop kept away for 3 s, twice (as a run function or an interrupt storm could):
// the ticks counted meanwhile are all worked off afterwards and each late expiry of the
// clock is made up, so the game still ends 138 s after the start press.
TEST(GameClock, TheGameEndsOnTimeThoughTheLoopIsKeptAwayForSeconds) {
  GameBoard game{"fw_game_stall"};
  game.StartUp();
  auto* stall_ms = static_cast<volatile uint32_t*>(game.board().image().Symbol("fw_stall_ms"));
  ASSERT_NE(stall_ms, nullptr);
  game.board().load_button().PressFor(30 * kMs);
  game.RunMs(50);
  const auto sent_at = [&](uint8_t byte) {
    const auto it = std::find_if(game.spi().begin(), game.spi().end(),
                                 [byte](const sim::Follower::Transfer& b) { return b.mosi == byte; });
    return it == game.spi().end() ? -1.0 : game.Ms(it->time);
  };
  const double start_ms = sent_at(board::follower::kGameStart);
  ASSERT_GT(start_ms, 0);
  for (const double at : {10500.0, 60200.0}) {
    game.RunUntilMs(start_ms + at);
    *stall_ms = 3000;
    game.RunMs(3100);
    ASSERT_EQ(*stall_ms, 0u) << "the stall ran";
  }
  game.RunUntilMs(start_ms + 137900);
  EXPECT_LT(sent_at(board::follower::kGameEnd), 0) << "no end before its time";
  game.RunUntilMs(start_ms + 138100);
  // The 0x09 goes out some 0.87 ms before the clock's 138 s (see The138thClockExpiry...).
  EXPECT_NEAR(sent_at(board::follower::kGameEnd) - start_ms, 138000, 2);
}

std::string ReachedName(const ::testing::TestParamInfo<Reached>& param) {
  static const char* const kNames[] = {"FromGameStart", "FromLoading", "FromDunking"};
  return kNames[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(Leader, GameEndTest, ::testing::Values(Reached::kGameStart, Reached::kLoading, Reached::kDunking),
                         ReachedName);

}  // namespace
}  // namespace gametest
