// The servos and the eye LEDs on the board: pulse widths as the servos measure them,
// colours as the LEDs show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ES_Events.h"
#include "EyeColor.h"
#include "game_board.h"

namespace gametest {
namespace {

struct Widths {
  double left, right, dunk;
};

class ServoTest : public ::testing::Test {
 protected:
  void SetUp() override { game.StartUp(); }
  Widths Now() {
    return {GameBoard::Width(game.board().left_brow()), GameBoard::Width(game.board().right_brow()),
            GameBoard::Width(game.board().dunk_servo())};
  }
  // Posts the toggles and waits two frames for the new widths to show.
  void Toggle(std::initializer_list<uint32_t> servos) {
    for (uint32_t servo : servos) {
      ASSERT_TRUE(game.Post(kServoService, HW_TOGGLE_SERVO, servo));
      game.RunMs(1);  // the queue holds three
    }
    game.RunMs(45);
  }
  void ExpectWidths(Widths expected) {
    const Widths now = Now();
    EXPECT_NEAR(now.left, expected.left, 0.01);
    EXPECT_NEAR(now.right, expected.right, 0.01);
    EXPECT_NEAR(now.dunk, expected.dunk, 0.01);
  }

  GameBoard game{kProbeImage};
};

TEST_F(ServoTest, StartPositionsIn50HzFrames) {
  ExpectWidths({500.0, 2250.0, 500.0});
  for (const sim::Servo* servo : {&game.board().left_brow(), &game.board().right_brow(), &game.board().dunk_servo()}) {
    ASSERT_TRUE(servo->period_us().has_value());
    // PR2 = 50,000: the timer counts 0 to 50,000, 50,001 counts of 0.4 us.
    EXPECT_NEAR(*servo->period_us(), 20000.4, 0.01) << servo->channel();
  }
}

TEST_F(ServoTest, EachToggleMovesOneServoToItsOtherPosition) {
  Toggle({1});
  ExpectWidths({674.8, 2250.0, 500.0});
  Toggle({1});
  ExpectWidths({150.0, 2250.0, 500.0});
  Toggle({1});
  ExpectWidths({674.8, 2250.0, 500.0});
  // The brows are independent: the right one's first toggle is still its first.
  Toggle({2});
  ExpectWidths({674.8, 150.0, 500.0});
  Toggle({2});
  ExpectWidths({674.8, 674.8, 500.0});
  Toggle({4});
  ExpectWidths({674.8, 674.8, 2250.0});
  Toggle({4});
  ExpectWidths({674.8, 674.8, 500.0});
}

TEST_F(ServoTest, KeyQTogglesAllThree) {
  game.board().Type("q");
  game.RunMs(50);
  ExpectWidths({674.8, 150.0, 2250.0});
  game.board().Type("q");
  game.RunMs(50);
  ExpectWidths({150.0, 674.8, 500.0});
}

TEST_F(ServoTest, ServoNumbersOutsideOneToFourAreIgnored) {
  // Number 3 has a position but no pin; 0, 5 and beyond are not servos at all.
  Toggle({0, 3, 5, 255, 0xFFFF});
  ExpectWidths({500.0, 2250.0, 500.0});
  // Nothing else moved either: the next toggles are still each servo's first.
  Toggle({1, 2, 4});
  ExpectWidths({674.8, 150.0, 2250.0});
  // Other events, keys among them, move nothing.
  ASSERT_TRUE(game.Post(kServoService, EV_NEW_KEY, 'q'));
  ASSERT_TRUE(game.Post(kServoService, ES_INIT));
  game.RunMs(45);
  ExpectWidths({674.8, 150.0, 2250.0});
}

TEST_F(ServoTest, WidthChangesAreTraced) {
  const size_t before = game.board().log().Of<sim::trace::Servo>().size();
  Toggle({4});
  const auto records = game.board().log().Of<sim::trace::Servo>();
  ASSERT_EQ(records.size(), before + 1);
  const auto& servo = records.back()->Get<sim::trace::Servo>();
  EXPECT_EQ(servo.channel, 4);
  EXPECT_EQ(servo.pin, "RB2");
  EXPECT_NEAR(servo.width_us, 2250.0, 0.01);
}

TEST(EyeColor, KeysSetTheColour) {
  GameBoard game{kProbeImage};
  game.StartUp();
  EXPECT_FALSE(game.board().eyes().red());
  EXPECT_FALSE(game.board().eyes().blue());

  game.board().Type("r");
  game.RunMs(5);
  EXPECT_TRUE(game.board().eyes().red());
  EXPECT_FALSE(game.board().eyes().blue());
  game.board().Type("t");
  game.RunMs(5);
  EXPECT_FALSE(game.board().eyes().red());
  EXPECT_TRUE(game.board().eyes().blue());
  game.board().Type("r");
  game.RunMs(5);
  EXPECT_TRUE(game.board().eyes().red());
  EXPECT_FALSE(game.board().eyes().blue());

  // A value that is no colour leaves both as they are.
  game.Call<void, uint32_t>("fw_change_eye_color", 2);
  game.RunMs(1);
  EXPECT_TRUE(game.board().eyes().red());
  EXPECT_FALSE(game.board().eyes().blue());

  const auto leds = game.board().log().Of<sim::trace::Led>();
  ASSERT_FALSE(leds.empty());
  EXPECT_EQ(leds.back()->Get<sim::trace::Led>(), (sim::trace::Led{true, false}));
}

}  // namespace
}  // namespace gametest
