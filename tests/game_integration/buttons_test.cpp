// The mode buttons' debouncing, with and without contact bounce: what counts as a
// press, and when it is reported (at the release). The first press reported starts
// the game.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "game_board.h"

namespace gametest {
namespace {

using Button = sim::LeaderBoard::Button;

struct Action {
  double at_ms;
  bool press;
  double bounce_ms = 0;
};

struct ButtonCase {
  const char* name;
  Button button;
  std::vector<Action> actions;
  std::vector<double> reports_ms;  // when each press is reported: at a release
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class Debouncing : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(Debouncing, ReportsEachPressOnceAtItsRelease) {
  const ButtonCase& c = GetParam();
  GameBoard game{kLeaderImage};
  ASSERT_TRUE(game.ok());
  game.RunUntilMs(GameBoard::kStartUpMs);
  sim::PushButton& button = game.board().button(c.button);
  for (const Action& a : c.actions) {
    const auto bounce = static_cast<uint64_t>(a.bounce_ms * 1e6);
    game.AtMs(a.at_ms, [&button, a, bounce] { a.press ? button.Press(bounce) : button.Release(bounce); });
  }
  game.RunUntilMs(c.actions.back().at_ms + 300);

  const std::string line = c.button == Button::kDunk ? "received button press from Dunk button\r\n"
                                                     : "received button press from Load button\r\n";
  const std::vector<double> reports = game.LineTimesMs(line);
  ASSERT_EQ(reports.size(), c.reports_ms.size());
  for (size_t k = 0; k < reports.size(); ++k) {
    EXPECT_GE(reports[k], c.reports_ms[k]) << k;
    EXPECT_LT(reports[k], c.reports_ms[k] + 1) << k;
  }
  const std::vector<uint8_t> none, start = {0x10};
  EXPECT_EQ(game.Commands(), c.reports_ms.empty() ? none : start);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, Debouncing,
    ::testing::Values(
        ButtonCase{"Dunk150Ms", Button::kDunk, {{300, true}, {450, false}}, {450}},
        ButtonCase{"Dunk150MsBouncing", Button::kDunk, {{300, true, 5}, {450, false, 5}}, {450}},
        ButtonCase{"Dunk50MsIsNoPress", Button::kDunk, {{300, true}, {350, false}}, {}},
        ButtonCase{"Dunk50MsBouncingIsNoPress", Button::kDunk, {{300, true, 5}, {350, false, 5}}, {}},
        // The second press restarts the debounce time: one press, at the final release.
        ButtonCase{"Dunk50Off30Then150", Button::kDunk, {{300, true}, {350, false}, {380, true}, {530, false}}, {530}},
        ButtonCase{"Load20Ms", Button::kLoad, {{300, true}, {320, false}}, {320}},
        ButtonCase{"Load20MsBouncingDown", Button::kLoad, {{300, true, 3}, {320, false}}, {320}},
        // A release within the 10 ms debounce time: the press is reported at the release
        // of the next one.
        ButtonCase{"Load5MsThen200Ms", Button::kLoad, {{300, true}, {305, false}, {505, true}, {705, false}}, {705}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace gametest
