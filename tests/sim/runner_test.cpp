// Virtual time, the core timer and idle fast-forward, seen through test firmwares.
#include <gmock/gmock.h>

#include <vector>

#include "fixtures.h"

namespace {

TEST(CoreTimer, TickEvery20000CountsGives1000TicksPerSecond) {
  test::Board board("fw_core_timer_tick");
  auto* ticks = board.image->Get<volatile uint32_t>("tick_count");
  board.RunFor(0.5);
  const uint32_t before = *ticks;
  board.RunFor(1.0);
  EXPECT_EQ(*ticks - before, 1000u);
  EXPECT_GT(board.chip.fast_forwarded_cycles(), board.Seconds(1.0)) << "the idle loop was not fast-forwarded";
}

// What must not change between a step-by-step run and a fast-forwarded one: every
// write and every interrupt, with its time.
std::vector<sim::RegisterAccess> Events(const sim::Chip& chip) {
  std::vector<sim::RegisterAccess> events;
  for (const sim::RegisterAccess& access : chip.register_trace()) {
    if (access.kind != sim::AccessKind::kRead) events.push_back(access);
  }
  return events;
}

TEST(FastForward, GivesTheSameWritesAndInterruptsAtTheSameTimes) {
  std::vector<sim::RegisterAccess> runs[2];
  uint32_t ticks[2] = {};
  for (int fast_forward = 0; fast_forward < 2; ++fast_forward) {
    test::Board board("fw_core_timer_tick");
    board.chip.set_fast_forward(fast_forward == 1);
    board.chip.set_register_trace(true);
    // Run in uneven slices: where a run stops must not matter either.
    for (double slice : {0.0123, 0.031, 0.0007, 0.05}) board.RunFor(slice);
    runs[fast_forward] = Events(board.chip);
    ticks[fast_forward] = *board.image->Get<volatile uint32_t>("tick_count");
  }
  EXPECT_EQ(ticks[0], ticks[1]);
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) {
    const sim::RegisterAccess& a = runs[0][i];
    const sim::RegisterAccess& b = runs[1][i];
    ASSERT_TRUE(a.time == b.time && a.kind == b.kind && a.address == b.address && a.value == b.value &&
                a.level == b.level)
        << "event " << i << " differs: " << a.name << " at " << a.time << " vs " << b.name << " at " << b.time;
  }
  EXPECT_GT(ticks[0], 90u);
}

}  // namespace
