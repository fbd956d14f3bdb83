// The reset pin pulled in the middle of a game: the chip starts again as at power-on
// (the banner, every service's init, the statics as loaded), and the game with it.
#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ES_Events.h"
#include "LeaderService.h"
#include "game_board.h"

namespace gametest {
namespace {

using ::testing::ElementsAre;

constexpr char kBanner[] = "Starting Leader Service Main Function for \r\n";

TEST(ResetPin, AGameResetMidWayStartsOver) {
  GameBoard game{kProbeImage};
  ASSERT_TRUE(game.ok());
  sim::LeaderBoard& board = game.board();
  game.RunUntilMs(GameBoard::kStartUpMs);
  game.AtMs(300, [&] { board.load_button().PressFor(20 * sim::kMs); });
  game.RunUntilMs(500);
  game.BeaconAligning(kRedBeacon.counts);
  game.AtMs(700, [&] { board.dunk_button().PressFor(150 * sim::kMs); });
  game.AtMs(1000, [&] { board.follower().QueueAnswer(0x04); });
  game.RunUntilMs(1500);
  ASSERT_EQ(game.LeaderState(), Dunking);
  ASSERT_EQ(GameBoard::Width(board.dunk_servo()), 2250.0) << "a dunk under way";
  ASSERT_TRUE(board.eyes().red());

  const size_t mark = game.Mark();
  game.AtMs(1600, [&] { board.PullReset(); });
  game.RunUntilMs(1600 + GameBoard::kStartUpMs);

  const auto resets = board.log().Of<sim::trace::Reset>();
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0]->Get<sim::trace::Reset>().cause, sim::LeaderBoard::kMclrCause);
  EXPECT_NEAR(game.Ms(resets[0]->time), 1600, 0.01);
  EXPECT_EQ(game.board().backend().boots(), 2);
  EXPECT_EQ(Count(game.ConsoleSince(mark), kBanner), 1) << "the banner again:\n" << game.ConsoleSince(mark);
  EXPECT_EQ(game.LeaderState(), GameIdle) << "the game's state machine from its start";
  EXPECT_THAT(game.Commands(1600), ::testing::IsEmpty()) << "only queries since";
  EXPECT_EQ(GameBoard::Width(board.dunk_servo()), 500.0) << "the dunk servo at rest after the new start-up";

  // A fresh game: the first press starts it, the first beacon aligns it.
  game.AtMs(2000, [&] { board.load_button().PressFor(20 * sim::kMs); });
  game.RunUntilMs(2200);
  game.BeaconAligning(kRedBeacon.counts);
  game.RunUntilMs(2600);
  EXPECT_THAT(game.Commands(1600), ElementsAre(0x10, 0x01));
  EXPECT_EQ(game.LeaderState(), Loading);
}

}  // namespace
}  // namespace gametest
