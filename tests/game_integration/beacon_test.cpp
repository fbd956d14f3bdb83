// The beacon seen through Input Capture 3: the team colour from the median of four
// periods at and just outside the edges of the two bands, and the loss of the beacon.
//
// A captured period is a whole number n of 12.8 us counts, floor(12.8 n) us, so the
// median of a window (the mean of its two middle periods) takes only some values: a
// period of 22.5 counts, captured as 22 and 23 in turn, gives (281 + 294) / 2 = 287 us.
// The nearest medians on each side of each band edge are: 287 | 294 ... 307 | 313 for
// red (292 to 309 us) and 991 | 998 ... 1234 | 1241 for blue (992 to 1236 us). The
// band limits themselves (292, 309, 992, 1236 us) and 291, 310 and 1237 cannot come
// out of the capture arithmetic; they are the beacon service's own unit tests' to set.
// The early look (the first three periods: their span over three, which their middle
// one must agree with) gives 285 and 989 us for the half counts outside the bands, and
// waits at 313 us (its middle one red), 1232 and 1241 us (a quarter may be red).
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "game_board.h"

namespace gametest {
namespace {

using ::testing::ElementsAre;

enum class Team { kRed, kBlue, kNone };

struct BandCase {
  const char* name;
  double counts;  // beacon period in Timer 3 counts
  uint32_t median_us;
  Team team;
  // The early look's median (its first three periods), 0 when it waits: in a band it
  // aligns first, so that the window is not read.
  uint32_t early_us = 0;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class TeamColour : public ::testing::TestWithParam<BandCase> {};

TEST_P(TeamColour, ComesFromTheFirstMedianInABand) {
  const BandCase& c = GetParam();
  GameBoard game{kLeaderImage};
  ASSERT_TRUE(game.ok());
  game.RunUntilMs(GameBoard::kStartUpMs);
  const size_t mark = game.Mark();
  game.AtMs(300, [&] { game.board().load_button().PressFor(20 * sim::kMs); });
  game.RunUntilMs(500);
  // One window of four periods (five edges): its early look and then the window, or
  // the early look alone when it aligns. In a band the beacon then stays, so that the
  // robot stays aligned; outside it goes, so that no further median comes.
  if (c.team == Team::kNone) {
    game.Beacon(c.counts, 5);
  } else {
    game.BeaconAligning(c.counts);
  }
  game.RunUntilMs(700);

  std::string expected = "received button press from Load button\r\nsending GAME_START event to follower\r\n";
  if (c.team == Team::kNone && c.early_us != 0) expected += "first alignment\r\n" + AlignedLine(c.early_us);
  if (c.team == Team::kRed) expected += "RED\r\n";
  if (c.team == Team::kBlue) expected += "BLUE\r\n";
  expected += "first alignment\r\n" + AlignedLine(c.median_us);
  if (c.team != Team::kNone) expected += "sending HW_BEACON event to follower\r\n";
  EXPECT_EQ(Without(game.ConsoleSince(mark), kMisalignedLine), expected);
  EXPECT_EQ(game.board().eyes().red(), c.team == Team::kRed);
  EXPECT_EQ(game.board().eyes().blue(), c.team == Team::kBlue);
  const std::vector<uint8_t> start_only = {0x10}, start_and_beacon = {0x10, 0x01};
  EXPECT_EQ(game.Commands(), c.team == Team::kNone ? start_only : start_and_beacon);
}

INSTANTIATE_TEST_SUITE_P(
    BandEdges, TeamColour,
    ::testing::Values(BandCase{"Red287Neither", 22.5, 287, Team::kNone, 285}, BandCase{"Red294", 23, 294, Team::kRed},
                      BandCase{"Red307", 24, 307, Team::kRed}, BandCase{"Red313Neither", 24.5, 313, Team::kNone},
                      BandCase{"Blue991Neither", 77.5, 991, Team::kNone, 989}, BandCase{"Blue998", 78, 998, Team::kBlue},
                      BandCase{"Blue1234", 96.5, 1234, Team::kBlue},
                      BandCase{"Blue1241Neither", 97, 1241, Team::kNone}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BeaconLoss, IsReportedAtOnceThenEvery500Ms) {
  GameBoard game{kLeaderImage};
  ASSERT_TRUE(game.ok());
  game.RunUntilMs(GameBoard::kStartUpMs);
  game.AtMs(300, [&] { game.board().load_button().PressFor(20 * sim::kMs); });
  game.RunUntilMs(500);
  game.BeaconAligning(kRedBeacon.counts);
  game.RunUntilMs(1000);
  ASSERT_THAT(game.Commands(), ElementsAre(0x10, 0x01)) << "in Loading";
  const size_t mark = game.Mark();
  game.board().beacon().Off();
  const double lost_ms = game.now_ms();
  game.RunUntilMs(3800);

  // Each check of the absence clock (100 ms on the 1 ms tick, stretched by what the loop
  // was busy with) that finds no edge for 10 ms reports on the first loss at once, then
  // on every fifth check.
  const std::vector<double> reports = game.LineTimesMs(kMisalignedLine);
  std::vector<double> since_loss;
  for (double t : reports) {
    if (t > lost_ms) since_loss.push_back(t);
  }
  ASSERT_EQ(since_loss.size(), 6u);
  EXPECT_GT(since_loss[0] - lost_ms, 10);
  EXPECT_LT(since_loss[0] - lost_ms, 111);
  for (size_t k = 1; k < since_loss.size(); ++k) {
    EXPECT_GT(since_loss[k] - since_loss[k - 1], 499) << k;
    EXPECT_LT(since_loss[k] - since_loss[k - 1], 510) << k;
  }
  std::string expected;
  for (size_t k = 0; k < since_loss.size(); ++k) {
    expected += kMisalignedLine;
    expected += kMisalignedSentLine;
  }
  EXPECT_EQ(game.ConsoleSince(mark), expected);
  EXPECT_EQ(game.Commands(), (std::vector<uint8_t>{0x10, 0x01, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}));
  EXPECT_TRUE(game.board().eyes().red()) << "the team colour stays";
}

}  // namespace
}  // namespace gametest
