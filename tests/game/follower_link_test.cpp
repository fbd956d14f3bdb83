// The follower link from the leader's side: SPI 1 framing on the pins and the query
// byte every 100 ms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ES_Events.h"
#include "LeaderService.h"
#include "SPIQueryLeaderService.h"
#include "game_board.h"

namespace gametest {
namespace {

TEST(FollowerLink, QueriesEvery100MsFromStartUp) {
  GameBoard game{kProbeImage};
  game.chip().set_register_trace(true);
  game.RunUntilMs(GameBoard::kStartUpMs);
  // The first query goes out once the services run, after every init: the last, the
  // Load button's, makes RB9 an input.
  ASSERT_FALSE(game.spi().empty());
  EXPECT_EQ(game.spi().front().mosi, 0xFF);
  sim::Cycles last_init = 0;
  const uint32_t rb9 = board::MaskOf(board::Signal::kLoadButton);
  for (const sim::RegisterAccess& access : game.chip().register_trace()) {
    if (access.kind == sim::AccessKind::kWrite && std::string(access.name) == "TRISBSET" && access.value == rb9) {
      last_init = access.time;
    }
  }
  game.chip().set_register_trace(false);
  ASSERT_GT(last_init, 0u);
  EXPECT_GT(game.spi().front().time, last_init);

  game.RunMs(2500);
  const auto& bytes = game.spi();
  ASSERT_EQ(bytes.size(), 27u) << "from the first query at start-up to 2.5 s after it";
  for (size_t i = 1; i < bytes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bytes[i].mosi, 0xFF);
    // The period counts from the handling of each expiry, which waits for no console
    // line: 100 ms on the tick grid, give or take the tick the timer starts in.
    const double gap_ms = game.Ms(bytes[i].time) - game.Ms(bytes[i - 1].time);
    EXPECT_GE(gap_ms, 99.0);
    EXPECT_LT(gap_ms, 101.0);
  }
}

// Level changes of the link's pins during one transfer.
struct Edge {
  uint64_t ns;
  bool select;  // else the clock
  bool level;
};

TEST(FollowerLink, Mode3BytesFramedBySlaveSelect) {
  GameBoard game{kProbeImage};
  game.StartUp();
  sim::Pins& pins = game.chip().peripherals().pins();
  const sim::Pin select = BoardPin(board::Signal::kFollowerSelect);
  const sim::Pin clock = BoardPin(board::Signal::kFollowerClock);
  EXPECT_TRUE(pins.Level(select));  // idle between transfers
  EXPECT_TRUE(pins.Level(clock));

  std::vector<Edge> edges;
  auto record = [&](bool is_select) {
    return [&, is_select](bool level, sim::Cycles time) {
      edges.push_back({game.chip().clocks().Nanoseconds(time), is_select, level});
    };
  };
  const auto select_watch = pins.Watch(select, record(true));
  const auto clock_watch = pins.Watch(clock, record(false));
  game.AfterQuery();  // exactly one transfer
  pins.Unwatch(select_watch);
  pins.Unwatch(clock_watch);

  std::vector<Edge> select_edges, clock_edges;
  for (const Edge& e : edges) (e.select ? select_edges : clock_edges).push_back(e);
  ASSERT_EQ(select_edges.size(), 2u);
  ASSERT_EQ(clock_edges.size(), 16u);
  EXPECT_FALSE(select_edges[0].level);
  EXPECT_TRUE(select_edges[1].level);
  // 8.8 us framed; 8 clock pulses of 1.1 us, low (active) in the first half of each.
  const uint64_t start = select_edges[0].ns;
  EXPECT_EQ(select_edges[1].ns - start, 8800u);
  for (int bit = 0; bit < 8; ++bit) {
    const Edge& fall = clock_edges[2 * bit];
    const Edge& rise = clock_edges[2 * bit + 1];
    EXPECT_FALSE(fall.level) << bit;
    EXPECT_TRUE(rise.level) << bit;
    EXPECT_EQ(fall.ns - start, 1100u * static_cast<unsigned>(bit)) << bit;
    EXPECT_EQ(rise.ns - fall.ns, 550u) << bit;
  }
  EXPECT_TRUE(pins.Level(select));
  EXPECT_TRUE(pins.Level(clock));
}

TEST(FollowerLink, OnlyTheAnswer0x04IsATargetReport) {
  GameBoard game{kProbeImage};
  game.StartUp();
  for (uint32_t type : {HW_LOADMODE, HW_BEACON, HW_DUNKMODE}) {
    ASSERT_TRUE(game.Post(kLeaderService, type));
    game.RunMs(20);
  }
  ASSERT_EQ(game.LeaderState(), Dunking);
  game.TakeConsole();
  const std::string reached = "received HW TARGET REACHED\r\n";

  // Every other answer, whatever was sent, is read and dropped.
  sim::Follower& follower = game.board().follower();
  for (int answer : {0x00, 0xFF, 0x05, 0x14, 0x0C, 0x84, 0x40}) follower.QueueAnswer(static_cast<uint8_t>(answer), 1);
  game.RunMs(800);
  EXPECT_EQ(Count(game.TakeConsole(), reached), 0);

  // Three 0x04 in a row: three reports reach the leader, which dunks once.
  follower.QueueAnswer(REPLY_TARGETREACHED, 3);
  game.RunMs(400);
  EXPECT_EQ(Count(game.TakeConsole(), reached), 3);
  EXPECT_EQ(GameBoard::Width(game.board().dunk_servo()), 2250.0);

  // An answer to a command byte counts like one to a query.
  game.RunMs(1500);
  game.AfterMisalignedReport();
  game.AfterQuery();
  game.TakeConsole();
  ASSERT_TRUE(game.Post(kLeaderService, HW_DUNKMODE));  // re-arms, and sends 0x02
  follower.QueueAnswer(REPLY_TARGETREACHED, 1);
  game.RunMs(20);
  ASSERT_EQ(game.spi().back().mosi, CMD_DUNKMODE);
  ASSERT_EQ(game.spi().back().miso, REPLY_TARGETREACHED);
  EXPECT_EQ(Count(game.TakeConsole(), reached), 1);
}

}  // namespace
}  // namespace gametest
