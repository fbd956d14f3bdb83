// Idle fast-forward against inputs that change at any moment: a pin that a board device
// toggles at random times, polled by the firmware in a tight loop. An event that falls
// within the loop's last access before a skip must still be seen at once.
#include <gmock/gmock.h>

#include <vector>

#include "sim/board/board_wiring.h"
#include "fixtures.h"
#include "sim/devices/push_button.h"
#include "sim/peripherals/peripherals.h"

namespace {

std::vector<sim::Cycles> MirrorEdges(bool fast_forward) {
  test::Board board("fw_pin_mirror");
  board.chip.set_fast_forward(fast_forward);
  sim::PushButton button(board.chip.board_side(), {"load", sim::pps::RB(9), false}, 5);
  std::vector<sim::Cycles> edges;
  board.chip.peripherals().pins().Watch(sim::pps::RA(3), [&](bool, sim::Cycles t) { edges.push_back(t); });
  board.RunFor(0.001);
  for (int k = 0; k < 4; ++k) {
    button.PressFor(4'000'000, 3'000'000);  // 4 ms pressed, 3 ms of bounce at each end
    board.RunFor(0.008);
  }
  return edges;
}

TEST(FastForward, SeesAPinChangeThatFallsInTheLastAccessBeforeASkip) {
  const std::vector<sim::Cycles> stepped = MirrorEdges(false);
  const std::vector<sim::Cycles> skipped = MirrorEdges(true);
  ASSERT_GT(stepped.size(), 40u) << "the bounce gives many changes";
  EXPECT_EQ(skipped, stepped);
}

}  // namespace
