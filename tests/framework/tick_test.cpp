// The core-timer system tick against the chip model: start-up, the late-handler
// arithmetic, the backlog and its limit.
#include <cmath>
#include <string>
#include <vector>

#include "framework_board.h"

namespace fwtest {
namespace {

constexpr int kSoftwareInterrupt0 = 1;  // IRQ of the test firmware's slow handler

TEST(Tick, RateOffStartsNothing) {
  FrameworkBoard fw(kRateOff);
  fw.board.chip.set_register_trace(true);
  fw.RunFor(0.05);
  EXPECT_EQ(fw.U32("fw_init_result"), 0u);
  EXPECT_EQ(fw.Result(0), fw.Result(1)) << "Compare untouched";
  EXPECT_EQ(fw.Result(2), kTimerOk);
  EXPECT_GT(fw.Result(4), 0) << "the loop polled its checkers";
  EXPECT_EQ(fw.Result(3), 0) << "ES_Timer_GetTime stayed 0";
  for (const LogEntry& e : fw.Log()) EXPECT_NE(e.type, kTimeout) << "a timer expired without a tick";
  EXPECT_FALSE(fw.board.chip.interrupts_enabled());
  for (const sim::RegisterAccess& access : fw.board.chip.register_trace()) {
    EXPECT_NE(access.kind, sim::AccessKind::kWrite) << access.name;
  }
}

struct Lateness {
  double periods;
  uint32_t ticks;
};
void PrintTo(const Lateness& c, std::ostream* os) { *os << c.periods << " periods"; }

class LateHandler : public ::testing::TestWithParam<Lateness> {};

TEST_P(LateHandler, CountsEveryTickThatFellDueAndKeepsTheGrid) {
  const uint32_t late = static_cast<uint32_t>(GetParam().periods * kTickPeriod);
  FrameworkBoard fw(kLateTick, late);
  fw.RunFor(0.006);
  ASSERT_GE(fw.U32("fw_tick_records"), 2u);
  const TickRecord* records = fw.Probe<TickRecord>("fw_ticks");
  const TickRecord& first = records[0];
  const uint32_t entered_late = first.count_at_entry - first.compare_at_entry;
  ASSERT_GE(entered_late, late);
  ASSERT_LT(entered_late, late + 100);
  EXPECT_EQ(first.time_after, GetParam().ticks);
  EXPECT_EQ(first.pending_after, GetParam().ticks);
  if (late < kTickPeriod) {
    EXPECT_EQ(first.compare_after, first.compare_at_entry + kTickPeriod) << "one period after the previous compare";
  } else {
    const uint32_t ahead = first.compare_after - first.count_at_entry;
    EXPECT_GE(ahead, kTickPeriod) << "one period after the handler read Count";
    EXPECT_LT(ahead, kTickPeriod + 64);
  }
  const TickRecord& second = records[1];
  EXPECT_EQ(second.compare_at_entry, first.compare_after);
  EXPECT_EQ(second.compare_after, first.compare_after + kTickPeriod);
  EXPECT_EQ(second.time_after, GetParam().ticks + 1);
}

INSTANTIATE_TEST_SUITE_P(Periods, LateHandler,
                         ::testing::Values(Lateness{0.3, 1}, Lateness{1.5, 2}, Lateness{2.5, 3}),
                         [](const auto& param_info) { return "Tenths" + std::to_string(std::lround(param_info.param.periods * 10)); });

TEST(Tick, AHandlerEnteredAboutAPeriodLateKeepsTheTickGoing) {
  // Entered just under, exactly and just over one period late: the write of Compare
  // lands a few counts after the handler read Count, so for some of these the on-time
  // compare is already behind Count. The tick must go on (a match behind Count would
  // come only after 2^32 counts, 214 s).
  for (uint32_t late = kTickPeriod - 24; late <= kTickPeriod + 4; ++late) {
    SCOPED_TRACE(::testing::Message() << "entered " << late << " counts late");
    FrameworkBoard fw(kLateTick, late);
    fw.RunFor(0.012);
    ASSERT_EQ(fw.U32("fw_tick_records"), kTickRecordCapacity) << "ticks after the late one";
    const TickRecord* records = fw.Probe<TickRecord>("fw_ticks");
    for (uint32_t i = 1; i < kTickRecordCapacity; ++i) {
      EXPECT_EQ(records[i].time_after, records[i - 1].time_after + 1) << "tick " << i;
    }
  }
}

TEST(Tick, AHandlerPreemptedBetweenItsReadOfCountAndItsWriteOfCompareKeepsTheTickGoing) {
  // A level-5 handler holding the processor for 1.5 periods is raised at every cycle
  // of one tick handler's run, so that at some raise it comes between the handler's
  // read of Count and its write of Compare.
  constexpr uint32_t kHold = kTickPeriod * 3 / 2;
  sim::Cycles enter = 0, exit = 0;
  {
    FrameworkBoard fw(kPreemptedTick, kHold);
    fw.board.chip.set_register_trace(true);
    fw.RunFor(0.0035);
    int entries = 0;
    for (const sim::RegisterAccess& a : fw.board.chip.register_trace()) {
      if (a.address != 0) continue;
      if (a.kind == sim::AccessKind::kInterruptEnter && ++entries == 3) enter = a.time;
      if (a.kind == sim::AccessKind::kInterruptExit && entries == 3) {
        exit = a.time;
        break;
      }
    }
    ASSERT_GT(exit, enter) << "the third tick's handler";
  }
  for (sim::Cycles at = enter; at <= exit; ++at) {
    SCOPED_TRACE(::testing::Message() << "raised " << at - enter << " cycles into the handler");
    FrameworkBoard fw(kPreemptedTick, kHold);
    sim::TimedEvent raise(fw.board.chip.scheduler(), [&fw] { fw.board.chip.interrupts().Raise(kSoftwareInterrupt0); });
    raise.ScheduleAt(at);
    fw.RunFor(0.010);
    // Every tick that fell due in 10 ms is counted, the ones held up by the slow
    // handler included.
    EXPECT_GE(fw.Result(0), 9);
  }
}

TEST(Tick, HandlerArithmeticAtExactDistancesPastCompare) {
  // Each case calls the handler with Count exactly `delta` counts past Compare. Every
  // tick that fell due is counted, including one due exactly now (delta / period + 1),
  // and the next match lies ahead of Count when the handler returns. On time, the next
  // compare stays on the grid; entered less than a period late but so close to the next
  // tick that Count passes it before the new Compare is written (19999), the
  // handler counts that tick too and takes the grid point after it.
  struct Case {
    uint32_t delta;
    uint32_t ticks;
  };
  const std::vector<Case> table = {{0, 1},     {6000, 1},  {19990, 1}, {19999, 2}, {20000, 2}, {20001, 2},
                                   {30000, 2}, {39999, 2}, {40000, 3}, {50000, 3}, {60000, 4}, {100000, 6}};
  FrameworkBoard fw(kTickArithmetic);
  TickCase* cases = fw.Probe<TickCase>("fw_tick_cases");
  for (size_t i = 0; i < table.size(); ++i) cases[i].delta = table[i].delta;
  *fw.Probe<volatile uint32_t>("fw_tick_case_count") = static_cast<uint32_t>(table.size());
  fw.RunFor(0.005);
  for (size_t i = 0; i < table.size(); ++i) {
    const TickCase& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "delta " << c.delta);
    EXPECT_EQ(c.ticks, table[i].ticks);
    EXPECT_GT(static_cast<int32_t>(c.compare_after - c.count_after), 0) << "the next match lies ahead of Count";
    if (c.delta < kTickPeriod) {
      EXPECT_EQ(c.compare_after, c.compare_before + c.ticks * kTickPeriod) << "on the grid";
    } else {
      const uint32_t ahead = c.compare_after - (c.compare_before + c.delta);
      EXPECT_GE(ahead, kTickPeriod);
      EXPECT_LT(ahead, kTickPeriod + 16);
    }
  }
}

TEST(Tick, AFiveTickBacklogIsWorkedOffInOnePassBeforeTheNextDispatch) {
  // Service 4 arms witness timers due at the 1st to 5th tick and stays busy for 5 ticks.
  FrameworkBoard fw(kBacklog);
  fw.RunFor(0.02);
  const std::vector<Call> expected = {RanInit(6), RanInit(5), RanInit(4), Witness(5), Witness(6), Witness(7),
                                      Witness(8), Witness(9), RanInit(3), RanInit(2), RanInit(1), RanInit(0)};
  EXPECT_EQ(fw.Calls(), expected);
  const uint16_t t4 = fw.InitRunOf(4).time;
  for (const LogEntry& e : fw.Log()) {
    if (e.kind == kWitness) {
      EXPECT_EQ(e.time, t4 + 5) << "timer " << int{e.who};
    }
  }
  EXPECT_EQ(fw.Result(0), 5) << "pending after 5 busy ticks";
  EXPECT_EQ(fw.Result(1), 0) << "pending at the next dispatch";
  // The timers' clock stands still while the ticks are pending and catches up with the
  // free-running count when they are worked off.
  EXPECT_EQ(fw.Result(2), 5);
  EXPECT_EQ(fw.Result(3), 0);
  EXPECT_EQ(fw.Result(4), 0);
}

TEST(Tick, AStallOfThreeSecondsLosesNoTick) {
  // Service 4 keeps the loop away for 3000 ticks with witness timers of 255, 2999 and
  // 3001 ticks running: every tick stays pending and the timers see each one.
  FrameworkBoard fw(kLongStall);
  fw.RunFor(3.1);
  EXPECT_EQ(fw.Result(0), 3000) << "pending after the stall";
  EXPECT_EQ(fw.Result(2), 3000) << "the free-running count saw every tick";
  EXPECT_EQ(fw.Result(5), 0) << "the timers' clock stood still";
  EXPECT_EQ(fw.Result(3), 0) << "pending at the next dispatch";
  const std::vector<Call> expected = {RanInit(6), RanInit(5), RanInit(4), Witness(5), Witness(6), RanInit(3),
                                      RanInit(2), RanInit(1), RanInit(0), Witness(7)};
  EXPECT_EQ(fw.Calls(), expected);
  const uint16_t t4 = fw.InitRunOf(4).time;
  for (const LogEntry& e : fw.Log()) {
    if (e.kind != kWitness) continue;
    // The two that fell due in the stall expire as the backlog is worked off; the third
    // at its own tick after it, not 2745 ticks late as with a count that held 255.
    const uint16_t due = e.who == 7 ? static_cast<uint16_t>(t4 + 3001) : static_cast<uint16_t>(t4 + 3000);
    EXPECT_EQ(e.time, due) << "timer " << int{e.who};
  }
}

}  // namespace
}  // namespace fwtest
