// The board's follower is wired by the pin map to the leader's SPI 1 pins.
#include <gmock/gmock.h>

#include <string>

#include "sim/board/leader_board.h"

namespace {

TEST(LeaderBoard, FollowerAnswersOnTheSpiLinkPins) {
  std::string error;
  auto board = sim::LeaderBoard::Create(std::string(LEADER_FIRMWARE_DIR) + "/fw_spi_link.so",
                                        {.follower_answer = 0x33}, error);
  ASSERT_NE(board, nullptr) << error;
  // Two scripted answers cover the first two of the six bytes, so the third, answers[2], is the
  // first to fall back on the 0x33 given in the options.
  board->follower().Answer(0x04, 2);
  board->RunFor(sim::kMs);
  EXPECT_THAT(board->follower().received(), ::testing::ElementsAre(0x10, 0xFF, 0x01, 0x02, 0x05, 0x09));
  const volatile uint32_t* answers = board->image().Get<volatile uint32_t>("answers");
  EXPECT_EQ(answers[0], 0x04u);
  EXPECT_EQ(answers[1], 0x04u);
  EXPECT_EQ(answers[2], 0x33u) << "the default answer from the board's options";
  EXPECT_EQ(board->log().OfKind("spi").size(), 6u);
  // Servo 4 and the dunk servo must be one object, compared by address. A number with no servo
  // gives null.
  EXPECT_EQ(board->servo(4), &board->dunk_servo());
  EXPECT_EQ(board->servo(3), nullptr);
}

}  // namespace
