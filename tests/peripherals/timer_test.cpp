// Timers 2 and 3 against exact virtual time: counting, prescale, period match, TxIF.
#include "bare_chip.h"

namespace {

using namespace pic32;
using sim::Cycles;

// Tests run a timer on virtual time and compare TMR and the interrupt flags one cycle before and
// exactly at a computed moment. StartTimer2 supplies the start time from which the Timer 2 tests
// derive those moments. PBCLK runs at half of SYSCLK, so an undivided count lasts 2 cycles.
class TimerModel : public test::BareChip {
 protected:
  static constexpr int kT2Irq = 9;
  static constexpr int kT3Irq = 14;

  // Timer 2 on at the given prescale code and period; returns the time it started.
  Cycles StartTimer2(uint32_t tckps, uint32_t period) {
    // Stops the timer before count and period change, so it starts from 0 with the prescaler
    // already selected when ON is set last.
    T2CON = 0;
    TMR2 = 0;
    PR2 = period;
    T2CON = T2CONbits.TCKPS.value(tckps);
    T2CONSET = T2CONbits.ON.mask();
    return chip.now();
  }
};

TEST_F(TimerModel, CountsEveryEightPeripheralClocksAndMatchesAfterPrPlusOneCounts) {
  constexpr Cycles kCount = 16;  // 1:8 of a 20 MHz PBCLK, in 40 MHz SYSCLK cycles
  const Cycles t0 = StartTimer2(3, 99);
  EXPECT_EQ(ReadAt(t0 + 50 * kCount - 1, TMR2), 49u);
  EXPECT_EQ(ReadAt(t0 + 50 * kCount, TMR2), 50u);
  EXPECT_EQ(ReadAt(t0 + 100 * kCount - 1, TMR2), 99u);
  EXPECT_FALSE(Flag(kT2Irq));
  WaitUntil(t0 + 100 * kCount);
  EXPECT_TRUE(Flag(kT2Irq));
  EXPECT_EQ(ReadAt(t0 + 100 * kCount, TMR2), 0u);
  EXPECT_FALSE(Flag(kT3Irq));
}

TEST_F(TimerModel, PrescaleCodesDivideThePeripheralClock) {
  constexpr uint32_t kDivisor[8] = {1, 2, 4, 8, 16, 32, 64, 256};
  for (uint32_t code = 0; code < 8; ++code) {
    const Cycles t0 = StartTimer2(code, 0xFFFF);
    // 5120 cycles are 2560 peripheral clocks, a multiple of every divisor: code 3 gives 320
    // counts, code 7 gives 10.
    EXPECT_EQ(ReadAt(t0 + 2 * 256 * 10, TMR2), 256u * 10 / kDivisor[code]) << "TCKPS " << code;
  }
}

TEST_F(TimerModel, OnlyThePeriodMatchIsScheduledNotEachCount) {
  const size_t before = chip.scheduler().pending_events();
  int matches = 0;
  chip.peripherals().timer2().OnPeriod([&] { ++matches; });
  StartTimer2(0, 9);  // a period of 10 counts of 2 cycles
  // One pending event stands for the next match and is replaced after it; 40,000 cycles at 20 per
  // period make 2000 matches.
  EXPECT_EQ(chip.scheduler().pending_events(), before + 1);
  Wait(40'000);  // 1 ms
  EXPECT_EQ(matches, 2000);
  EXPECT_EQ(chip.scheduler().pending_events(), before + 1);
}

TEST_F(TimerModel, APeriodLoweredBelowTheCountWrapsThrough0xFFFFWithoutAMatch) {
  const Cycles t0 = StartTimer2(0, 1000);
  WaitUntil(t0 + 2 * 500 - kAccess);
  // The wait stops kAccess early so that the write itself lands on count 500, already past the new
  // period.
  PR2 = 100;  // written at count 500
  const Cycles t1 = chip.now();
  EXPECT_EQ(TMR2.Read(), 502u);  // two counts later
  // 65036 counts up to the wrap to 0, then 101 more to the match.
  const Cycles match = t1 + 2 * (65536 - 500 + 101);
  EXPECT_EQ(ReadAt(t1 + 2 * (65535 - 500), TMR2), 0xFFFFu);
  EXPECT_EQ(ReadAt(t1 + 2 * (65537 - 500), TMR2), 1u);
  EXPECT_FALSE(Flag(kT2Irq));
  WaitUntil(match - 1);
  EXPECT_FALSE(Flag(kT2Irq));
  WaitUntil(match);
  EXPECT_TRUE(Flag(kT2Irq));
}

TEST_F(TimerModel, OffHoldsTheCountAndAWriteToTmrRestartsThePrescaler) {
  const Cycles t0 = StartTimer2(3, 0xFFFF);
  // Stops 5 cycles into the eleventh count. If that remainder survived the write to TMR2, 201
  // would appear before t1 + 16.
  WaitUntil(t0 + 16 * 10 + 5 - kAccess);
  T2CONCLR = T2CONbits.ON.mask();
  EXPECT_EQ(ReadAt(chip.now() + 1000, TMR2), 10u);
  TMR2 = 200;
  T2CONSET = T2CONbits.ON.mask();
  const Cycles t1 = chip.now();
  EXPECT_EQ(ReadAt(t1 + 15, TMR2), 200u);
  EXPECT_EQ(ReadAt(t1 + 16, TMR2), 201u);
}

TEST_F(TimerModel, Timer3MatchesOnItsOwnPeriodAndFlag) {
  T3CON = 0;
  PR3 = 9;
  T3CON = T3CONbits.ON.mask();  // 1:1
  const Cycles t0 = chip.now();
  // PR3 = 9 means 10 counts of 2 cycles.
  WaitUntil(t0 + 20 - 1);
  EXPECT_FALSE(Flag(kT3Irq));
  WaitUntil(t0 + 20);
  EXPECT_TRUE(Flag(kT3Irq));
  EXPECT_FALSE(Flag(kT2Irq));
}

TEST_F(TimerModel, ExternalClockAndPairingAreReportedAsUnmodelled) {
  T2CON = T2CONbits.TCS.mask() | T2CONbits.T32.mask();
  const auto records = chip.log().Of<sim::trace::Unmodelled>();
  // One write with two unsupported bits gives one record naming both fields.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->Get<sim::trace::Unmodelled>().register_name, "T2CON");
  EXPECT_EQ(records[0]->Get<sim::trace::Unmodelled>().fields.size(), 2u);
}

}  // namespace
