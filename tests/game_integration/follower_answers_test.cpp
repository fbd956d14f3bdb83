// The follower's answers as the leader reads them: the SPI 1 receive handler is entered
// once per byte and never reads an empty buffer, and each 0x04 reaches the leader once.
#include <gtest/gtest.h>

#include <string>

#include "game_board.h"

namespace gametest {
namespace {

constexpr uint32_t kSpi1Vector = 31;
constexpr uint8_t kTargetReached = 0x04;

TEST(FollowerAnswers, OneHandlerEntryPerByteAndNoReadOfAnEmptyBuffer) {
  GameBoard game{kLeaderImage};
  ASSERT_TRUE(game.ok());
  game.RunUntilMs(300);
  game.AtMs(500, [&] { game.board().load_button().PressFor(30 * sim::kMs); });
  game.BeaconAligning(kRedBeacon.counts);
  game.AtMs(1500, [&] { game.board().dunk_button().PressFor(150 * sim::kMs); });
  // Answers to queries and to commands alike, some of them target reports.
  game.AtMs(2000, [&] { game.board().follower().QueueAnswer(kTargetReached, 3); });
  game.AtMs(2400, [&] { game.board().Type("dlb"); });
  game.AtMs(2401, [&] { game.board().follower().QueueAnswer(0x55, 2); });
  game.chip().set_register_trace(true);
  game.RunUntilMs(3500);

  const size_t transfers = game.Transfers(300).size();
  size_t entries = 0;
  for (const sim::RegisterAccess& access : game.chip().register_trace()) {
    if (access.kind == sim::AccessKind::kInterruptEnter && access.address == kSpi1Vector) ++entries;
  }
  EXPECT_GT(transfers, 30u);
  EXPECT_EQ(entries, transfers);
  for (const sim::TraceRecord* record : game.board().log().Of<sim::trace::Unmodelled>()) {
    EXPECT_NE(record->Get<sim::trace::Unmodelled>().register_name, "SPI1BUF");
  }
  // In Dunking each 0x04 is a target report: three of them, each printed once.
  game.board().Finish();
  EXPECT_EQ(Count(game.board().console(), "received HW TARGET REACHED\r\n"), 3);
}

}  // namespace
}  // namespace gametest
