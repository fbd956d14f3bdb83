// The dunk: dunk mode asked for, the follower reports its target, the dunk servo goes
// out and comes back 1500 ms later with 0x05 to the follower; a second report is only
// acted on once dunk mode has been asked for again.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_board.h"

namespace gametest {
namespace {

using ::testing::ElementsAre;

struct Change {
  double ms;
  double width_us;
};

std::vector<Change> DunkServo(GameBoard& game) {
  std::vector<Change> changes;
  for (const sim::TraceRecord* r : game.board().log().Of<sim::trace::Servo>()) {
    const auto& servo = r->Get<sim::trace::Servo>();
    if (servo.channel == 4) changes.push_back({game.Ms(r->time), servo.width_us});
  }
  return changes;
}

TEST(Dunk, TargetReachedDunksOnceUntilDunkModeIsAskedForAgain) {
  GameBoard game{kLeaderImage};
  ASSERT_TRUE(game.ok());
  game.RunUntilMs(GameBoard::kStartUpMs);
  const size_t mark = game.Mark();
  sim::LeaderBoard& board = game.board();
  game.AtMs(300, [&] { board.load_button().PressFor(20 * sim::kMs); });
  game.RunUntilMs(500);
  game.BeaconAligning(kRedBeacon.counts);
  game.AtMs(700, [&] { board.dunk_button().PressFor(150 * sim::kMs, 3 * sim::kMs); });
  game.AtMs(1000, [&] { board.follower().QueueAnswer(0x04, 1); });
  game.AtMs(3000, [&] { board.follower().QueueAnswer(0x04, 1); });  // no dunk: not asked for again
  game.AtMs(4000, [&] { board.dunk_button().PressFor(150 * sim::kMs); });
  game.AtMs(4500, [&] { board.follower().QueueAnswer(0x04, 1); });
  game.AtMs(7000, [&] { board.beacon().Off(); });
  game.RunUntilMs(7300);

  const std::string target = "received HW TARGET REACHED\r\n";
  const std::string dunk_press = "received button press from Dunk button\r\nsend HW_DUNKMODE to follower\r\n";
  const std::string expected = std::string("received button press from Load button\r\n") +
                               "sending GAME_START event to follower\r\n" + "RED\r\n" + "first alignment\r\n" +
                               AlignedLine(kRedBeacon.median_us) + "sending HW_BEACON event to follower\r\n" +
                               dunk_press + target + target + dunk_press + target + kMisalignedLine +
                               "send HW_MISALIGNED event to follower\r\n";
  EXPECT_EQ(game.ConsoleSince(mark), expected);
  EXPECT_THAT(game.Commands(), ElementsAre(0x10, 0x01, 0x02, 0x05, 0x02, 0x05, 0x08));

  // Out to 5625 counts (2250 us) and back to 1250 (500 us) after the 1500 ms hold, twice.
  const std::vector<Change> dunk = DunkServo(game);
  ASSERT_EQ(dunk.size(), 5u);
  const double widths[] = {500, 2250, 500, 2250, 500};
  for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(dunk[k].width_us, widths[k], 0.01) << k;
  for (size_t k : {1u, 3u}) {
    EXPECT_GT(dunk[k + 1].ms - dunk[k].ms, 1480) << k;
    EXPECT_LT(dunk[k + 1].ms - dunk[k].ms, 1520) << k;
  }
  // Each 0x05 follows the answer 0x04 that started its dunk by the hold.
  std::vector<double> answers;
  for (const GameBoard::Transfer& t : game.Transfers()) {
    if (t.miso == 0x04) answers.push_back(t.ms);
  }
  ASSERT_EQ(answers.size(), 3u);
  const std::vector<GameBoard::Transfer> completes = game.CommandTransfers(board::follower::kDunkComplete);
  ASSERT_EQ(completes.size(), 2u);
  EXPECT_GT(completes[0].ms - answers[0], 1500);
  EXPECT_LT(completes[0].ms - answers[0], 1510);
  EXPECT_GT(completes[1].ms - answers[2], 1500);
  EXPECT_LT(completes[1].ms - answers[2], 1510);
  EXPECT_LT(dunk[3].ms, answers[2] + 25) << "the second dunk answers the third report";
}

}  // namespace
}  // namespace gametest
