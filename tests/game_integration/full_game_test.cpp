// A whole game on the board: from the first button press to the end of the game clock,
// 138 expiries later, and the follower link's queries going on after it.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_board.h"

namespace gametest {
namespace {

using ::testing::ElementsAre;

std::vector<double> Widths(sim::LeaderBoard& board, int channel) {
  std::vector<double> widths;
  for (const sim::TraceRecord* r : board.log().Of<sim::trace::Servo>()) {
    const auto& servo = r->Get<sim::trace::Servo>();
    if (servo.channel == channel) widths.push_back(servo.width_us);
  }
  return widths;
}

TEST(FullGame, FromTheFirstPressToGameEndAt138ClockExpiries) {
  GameBoard game{kLeaderImage};
  ASSERT_TRUE(game.ok());
  game.RunUntilMs(GameBoard::kStartUpMs);
  const size_t mark = game.Mark();
  game.AtMs(300, [&] { game.board().load_button().PressFor(20 * sim::kMs); });
  game.RunUntilMs(1000);
  const sim::Cycles beacon_start = game.BeaconAligning(kBlueBeacon.counts);
  game.RunUntilMs(141'000);
  game.board().Finish();

  // The console, the beacon service's absence reports before the beacon aside.
  const std::string expected = std::string("received button press from Load button\r\n") +
                               "sending GAME_START event to follower\r\n" + "BLUE\r\n" + "first alignment\r\n" +
                               AlignedLine(kBlueBeacon.median_us) + "sending HW_BEACON event to follower\r\n" +
                               "NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME DURATION "
                               "TIMEOUT\r\n" +
                               "WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE\r\n";
  EXPECT_EQ(Without(game.ConsoleSince(mark), kMisalignedLine), expected);
  for (double t : game.LineTimesMs(kMisalignedLine)) EXPECT_LT(t, game.Ms(beacon_start)) << "aligned from then on";

  // The link: start, beacon, end, and 0x09 the last command.
  EXPECT_THAT(game.Commands(), ElementsAre(0x10, 0x01, 0x09));
  const double start_ms = game.CommandTransfers(board::follower::kGameStart).at(0).ms;
  const double end_ms = game.CommandTransfers(board::follower::kGameEnd).at(0).ms;
  // 138 periods of 1000 ms on the tick grid from the clock's start, in the tick of the
  // 0x10 (so the first period is 999 to 1000 ms); no console line holds up the 0x10 or
  // the 0x09.
  EXPECT_GT(end_ms - start_ms, 137'999);
  EXPECT_LE(end_ms - start_ms, 138'000);

  // Both brows flick at the first beacon and again at the end; the dunk servo stays.
  const auto near = [](double a, double b) { return std::fabs(a - b) < 0.01; };
  const std::vector<double> left = Widths(game.board(), 1), right = Widths(game.board(), 2);
  ASSERT_EQ(left.size(), 3u);
  ASSERT_EQ(right.size(), 3u);
  EXPECT_TRUE(near(left[0], 500) && near(left[1], 674.8) && near(left[2], 150)) << left[1] << " " << left[2];
  EXPECT_TRUE(near(right[0], 2250) && near(right[1], 150) && near(right[2], 674.8)) << right[1] << " " << right[2];
  EXPECT_EQ(Widths(game.board(), 4).size(), 1u);
  const auto servo_records = game.board().log().Of<sim::trace::Servo>();
  const sim::TraceRecord* last_flick = servo_records.back();
  EXPECT_GT(game.Ms(last_flick->time), end_ms - 40);
  EXPECT_LT(game.Ms(last_flick->time), end_ms + 40);

  // The eyes: blue at the first beacon, dark at the end.
  const auto leds = game.board().log().Of<sim::trace::Led>();
  ASSERT_EQ(leds.size(), 2u);
  EXPECT_EQ(leds[0]->Get<sim::trace::Led>(), (sim::trace::Led{false, true}));
  EXPECT_EQ(leds[1]->Get<sim::trace::Led>(), (sim::trace::Led{false, false}));
  EXPECT_LT(game.Ms(leds[1]->time), end_ms);

  // A query every 100 ms of the 1 ms tick (a late start makes one longer, the next a
  // little shorter on the tick grid; what the loop was busy with stretches them),
  // from start-up through the end of the game and after it.
  std::vector<double> queries;
  for (const GameBoard::Transfer& t : game.Transfers()) {
    if (t.mosi == kQuery) queries.push_back(t.ms);
  }
  ASSERT_GT(queries.size(), 1400u);
  for (size_t k = 1; k < queries.size(); ++k) {
    EXPECT_GT(queries[k] - queries[k - 1], 99.0) << "query " << k;
    EXPECT_LT(queries[k] - queries[k - 1], 115.0) << "query " << k;
  }
  int after_end = 0;
  for (double t : queries) after_end += t > end_ms ? 1 : 0;
  EXPECT_GE(after_end, 25) << "the queries go on in GameEnd";
}

}  // namespace
}  // namespace gametest
