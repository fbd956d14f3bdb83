// The CPU's interrupt rules as a firmware sees them: priorities, nesting, masking,
// and what happens to a request nobody handles.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "fixtures.h"

namespace {

enum : uint32_t { kEnter3 = 30, kExit3 = 31, kEnter5 = 50, kExit5 = 51, kInner = 1, kOuter = 2, kDone = 9 };

struct InterruptBoard : test::Board {
  explicit InterruptBoard(uint32_t scenario) : test::Board("fw_interrupt_rules") {
    *image->Get<volatile uint32_t>("scenario") = scenario;
    chip.set_register_trace(true);
  }
  std::vector<uint32_t> Log() const {
    const auto* log = image->Get<volatile uint32_t>("event_log");
    const uint32_t logged = *image->Get<volatile uint32_t>("event_count");
    const uint32_t count = std::min(logged, 32u);
    return std::vector<uint32_t>(log, log + count);
  }
  std::vector<const sim::TraceRecord*> Resets() { return chip.log().Of<sim::trace::Reset>(); }
};

using ::testing::ElementsAre;

TEST(Interrupts, Level5RequestPreemptsLevel3Handler) {
  InterruptBoard board(1);
  board.RunFor(0.001);
  EXPECT_THAT(board.Log(), ElementsAre(kEnter3, kEnter5, kExit5, kExit3, kDone));
  // The level-5 handler's accesses were made at level 5, nested inside level 3.
  std::vector<int> levels;
  for (const sim::RegisterAccess& access : board.chip.register_trace()) {
    if (access.kind == sim::AccessKind::kInterruptEnter) levels.push_back(access.level);
  }
  EXPECT_THAT(levels, ElementsAre(3, 5));
}

TEST(Interrupts, Level3RequestWaitsForLevel5HandlerToReturn) {
  InterruptBoard board(2);
  board.RunFor(0.001);
  EXPECT_THAT(board.Log(), ElementsAre(kEnter5, kExit5, kEnter3, kExit3, kDone));
}

TEST(Interrupts, NestedCriticalSectionsRestoreWhatTheyFound) {
  InterruptBoard board(3);
  board.RunFor(0.001);
  // The inner restore leaves interrupts masked; the outer one re-enables them and the
  // pending request is taken before the firmware's next instruction.
  EXPECT_THAT(board.Log(), ElementsAre(kInner, kEnter5, kExit5, kOuter, kDone));
}

TEST(Interrupts, RequestOnUnboundVectorResetsAndFirmwareStartsAfresh) {
  InterruptBoard board(4);
  board.RunFor(0.001);
  const auto resets = board.Resets();
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0]->Get<sim::trace::Reset>().cause, "interrupt request of INT3 on vector 15, which has no handler");
  EXPECT_EQ(board.runner.boots(), 2);
  // Static data is back to its power-on value after the reset: the scenario variable
  // is idle again and the boot counter counted this boot only.
  EXPECT_EQ(*board.image->Get<volatile uint32_t>("boots_seen"), 1u);
  EXPECT_THAT(board.Log(), ElementsAre(kDone));
  // The interrupt controller came back in its reset state too.
  EXPECT_FALSE(board.chip.interrupts().Enabled(18));
}

TEST(Interrupts, BusErrorAndSoftwareResetRestartTheFirmware) {
  const struct {
    uint32_t scenario;
    const char* cause;
  } cases[] = {
      {5, "bus error: read of 0x00001000"},
      {6, "software reset (RSWRST)"},
  };
  for (const auto& c : cases) {
    InterruptBoard board(c.scenario);
    board.RunFor(0.001);
    const auto resets = board.Resets();
    ASSERT_EQ(resets.size(), 1u) << c.cause;
    EXPECT_EQ(resets[0]->Get<sim::trace::Reset>().cause, c.cause);
    EXPECT_EQ(board.runner.boots(), 2);
    EXPECT_THAT(board.Log(), ElementsAre(kDone));
  }
}

}  // namespace
