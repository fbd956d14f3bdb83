// The Dunk and Load buttons on the board: pin levels with and without contact bounce,
// debounced by their services, reported to the test harness and the leader at release.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DunkButtonService.h"
#include "ES_Events.h"
#include "LeaderService.h"
#include "LoadButtonService.h"
#include "game_board.h"

namespace gametest {
namespace {

constexpr char kDunkPress[] = "received button press from Dunk button\r\n";
constexpr char kLoadPress[] = "received button press from Load button\r\n";

// One phase of a button: pressed or released for a while.
struct Phase {
  bool pressed;
  double ms;
};

struct ButtonCase {
  const char* what;
  bool dunk;
  std::vector<Phase> phases;  // from released, ending released
  double bounce_ms;
  int presses;                // reported presses, each at a release
};

// Plays the phases on the button and returns the times (ms) of the press reports.
std::vector<double> Play(GameBoard& game, const ButtonCase& c) {
  sim::PushButton& button = c.dunk ? game.board().dunk_button() : game.board().load_button();
  const std::string line = c.dunk ? kDunkPress : kLoadPress;
  std::vector<double> reports;
  auto watch = [&](double ms) {
    for (double t = 0; t < ms; t += 1) {
      const int before = Count(game.console(), line);
      game.RunMs(1);
      if (Count(game.console(), line) > before) reports.push_back(game.now_ms());
    }
  };
  for (const Phase& phase : c.phases) {
    const uint64_t bounce = static_cast<uint64_t>(c.bounce_ms * 1e6);
    if (phase.pressed) {
      button.Press(bounce);
    } else {
      button.Release(bounce);
    }
    watch(phase.ms);
  }
  return reports;
}

TEST(Buttons, PressesAreReportedOnceAtTheirRelease) {
  const ButtonCase cases[] = {
      {"dunk held 150 ms", true, {{true, 150}, {false, 200}}, 0, 1},
      {"dunk held 50 ms: too short", true, {{true, 50}, {false, 200}}, 0, 0},
      {"dunk 50 on, 30 off, 150 on: debounce counts from the second press", true,
       {{true, 50}, {false, 30}, {true, 150}, {false, 200}}, 0, 1},
      {"dunk held 95 ms", true, {{true, 95}, {false, 200}}, 0, 0},
      {"dunk held 150 ms with 3 ms of bounce", true, {{true, 150}, {false, 200}}, 3, 1},
      {"dunk pressed three times with bounce", true,
       {{true, 150}, {false, 100}, {true, 150}, {false, 100}, {true, 150}, {false, 200}}, 3, 3},
      {"load held 20 ms", false, {{true, 20}, {false, 200}}, 0, 1},
      {"load held 5 ms, then a press reported at its own release", false,
       {{true, 5}, {false, 200}, {true, 200}, {false, 200}}, 0, 1},
      {"load held 30 ms with 3 ms of bounce", false, {{true, 30}, {false, 200}}, 3, 1},
      {"load pressed three times with bounce", false,
       {{true, 40}, {false, 100}, {true, 40}, {false, 100}, {true, 40}, {false, 200}}, 3, 3},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.what);
    GameBoard game{kProbeImage};
    game.StartUp();
    const std::vector<double> reports = Play(game, c);
    EXPECT_EQ(static_cast<int>(reports.size()), c.presses);
    // Each report comes after a release: never while the button is held.
    double t = GameBoard::kStartUpMs;
    size_t next = 0;
    for (const Phase& phase : c.phases) {
      for (; next < reports.size() && reports[next] <= t + phase.ms; ++next) {
        EXPECT_FALSE(phase.pressed) << "report at " << reports[next] << " ms while held";
      }
      t += phase.ms;
    }
    EXPECT_EQ(game.DunkButtonState(), DunkButtonIdle);
    EXPECT_EQ(game.LoadButtonState(), LoadButtonIdle);
  }
}

TEST(Buttons, ALoadPushShorterThanItsSettleTimeIsNoPress) {
  // Level 0 for 5 ms, then 1; 0 again 200 ms later, 1 after another 200 ms: one press,
  // at the second release.
  GameBoard game{kProbeImage};
  game.StartUp();
  sim::PushButton& load = game.board().load_button();
  load.Press();
  game.RunMs(5);
  load.Release();
  game.RunMs(100);
  EXPECT_EQ(game.LoadButtonState(), LoadButtonIdle);  // the short push was cancelled
  game.RunMs(100);
  load.Press();
  game.RunMs(200);
  EXPECT_EQ(game.LoadButtonState(), LoadButtonUp);
  EXPECT_EQ(Count(game.TakeConsole(), kLoadPress), 0);
  load.Release();
  game.RunMs(20);
  EXPECT_EQ(Count(game.TakeConsole(), kLoadPress), 1);
  EXPECT_EQ(game.LoadButtonState(), LoadButtonReleasing);  // its bounce ignored for a while
  game.RunMs(60);
  EXPECT_EQ(game.LoadButtonState(), LoadButtonIdle);
}

TEST(Buttons, AReportedPressIsAModeForTheLeader) {
  GameBoard game{kProbeImage};
  game.StartUp();
  ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
  ASSERT_TRUE(game.Post(kLeaderService, HW_BEACON));
  game.RunMs(20);
  ASSERT_EQ(game.LeaderState(), Loading);
  game.AfterMisalignedReport();

  game.board().load_button().PressFor(30 * kMs);
  game.RunMs(60);
  EXPECT_EQ(game.TakeConsole(), std::string(kLoadPress) + "send HW_LOADMODE to follower\r\n");
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>{0x03});

  game.board().dunk_button().PressFor(150 * kMs);
  game.RunMs(180);
  EXPECT_EQ(game.TakeConsole(), std::string(kDunkPress) + "send HW_DUNKMODE to follower\r\n");
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>{0x02});
  EXPECT_EQ(game.LeaderState(), Dunking);
}

TEST(Buttons, StrayButtonEventsAreIgnored) {
  GameBoard game{kProbeImage};
  game.StartUp();
  // Each button's events carry its own number; the other's are not its own.
  ASSERT_TRUE(game.Post(kDunkButtonService, HW_BUTTONDOWN, 0));
  ASSERT_TRUE(game.Post(kLoadButtonService, HW_BUTTONDOWN, 1));
  game.RunMs(5);
  EXPECT_EQ(game.DunkButtonState(), DunkButtonIdle);
  EXPECT_EQ(game.LoadButtonState(), LoadButtonIdle);

  // In DunkButtonDown any release cancels; in DunkButtonUp only its own completes.
  ASSERT_TRUE(game.Post(kDunkButtonService, HW_BUTTONDOWN, 1));
  game.RunMs(5);
  ASSERT_EQ(game.DunkButtonState(), DunkButtonDown);
  ASSERT_TRUE(game.Post(kDunkButtonService, HW_BUTTONUP, 0));
  game.RunMs(5);
  EXPECT_EQ(game.DunkButtonState(), DunkButtonIdle);
  game.RunMs(150);  // the debounce expiry of the cancelled press is ignored
  EXPECT_EQ(game.DunkButtonState(), DunkButtonIdle);

  ASSERT_TRUE(game.Post(kDunkButtonService, HW_BUTTONDOWN, 1));
  game.RunMs(120);
  ASSERT_EQ(game.DunkButtonState(), DunkButtonUp);
  ASSERT_TRUE(game.Post(kDunkButtonService, HW_BUTTONUP, 0));
  game.RunMs(5);
  EXPECT_EQ(game.DunkButtonState(), DunkButtonUp);
  EXPECT_EQ(Count(game.console(), kDunkPress), 0);
}

}  // namespace
}  // namespace gametest
