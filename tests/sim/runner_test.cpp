#include "fixtures.h"

namespace {

TEST(CoreTimer, TickEvery20000CountsGives1000TicksPerSecond) {
  for (bool fast_forward : {true, false}) {
    test::Board board("fw_core_timer_tick");
    board.chip.set_fast_forward(fast_forward);
    auto* ticks = board.image->Get<volatile uint32_t>("tick_count");
    board.RunFor(0.5);
    const uint32_t before = *ticks;
    board.RunFor(1.0);
    EXPECT_EQ(*ticks - before, 1000u) << "fast_forward=" << fast_forward;
  }
}

}  // namespace
