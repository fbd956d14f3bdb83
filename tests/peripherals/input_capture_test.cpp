// Input capture on a chip with no firmware: the test plays the firmware through the
// data-sheet registers and puts edges on the capture pin at exact virtual times.
#include <gmock/gmock.h>

#include <vector>

#include "bare_chip.h"

namespace {

using namespace pic32;
using sim::Cycles;

constexpr sim::Pin kRB5 = sim::pps::RB(5);
constexpr sim::Pin kRB1 = sim::pps::RB(1);
constexpr int kIc3Irq = 16;
constexpr int kIc3ErrorIrq = 15;
constexpr Cycles kTimer3Count = 512;  // SYSCLK cycles per count at PBCLK / 256
constexpr uint32_t kEveryRising = 3;

class InputCaptureBench : public test::BareChip {
 protected:
  InputCaptureBench() {
    chip.set_fast_forward(false);  // the test's polling is not a firmware idling
    pins.Drive(kRB5, false);
    IC3R = 1;  // RPB5
  }

  // Timer 3 free-running at 1:256 from count 0; counts are then timed from start_.
  void StartTimer3() {
    PR3 = 0xFFFF;
    TMR3 = 0;
    T3CON = T3CONbits.ON.mask() | T3CONbits.TCKPS.value(7);
    start_ = chip.now();
  }
  void StartCapture(uint32_t mode, uint32_t ici = 0, uint32_t fedge = 0) {
    IC3CON = IC3CONbits.ICM.value(mode) | IC3CONbits.ICI.value(ici) | IC3CONbits.FEDGE.value(fedge);
    IC3CONbits.ON = 1;
  }
  // The pin goes to `level` a little after Timer 3 has taken `count`.
  void EdgeAt(uint32_t count, bool level, sim::Pin pin = kRB5) {
    const Cycles when = start_ + count * kTimer3Count + 7;
    ASSERT_LT(chip.now(), when);
    chip.scheduler().AdvanceTo(when);
    pins.Drive(pin, level);
  }
  std::vector<uint32_t> Drain() {
    std::vector<uint32_t> captures;
    while (IC3CONbits.ICBNE) captures.push_back(IC3BUF);
    return captures;
  }
  bool Flag(int irq) { return chip.interrupts().Flag(irq); }

  sim::Pins& pins = chip.peripherals().pins();
  Cycles start_ = 0;
};

TEST_F(InputCaptureBench, CapturesTimer3CountAtEachRisingEdge) {
  StartTimer3();
  StartCapture(kEveryRising);
  EXPECT_EQ(IC3CONbits.ICBNE, 0u);
  EdgeAt(100, true);
  EXPECT_EQ(IC3CONbits.ICBNE, 1u);
  EXPECT_TRUE(Flag(kIc3Irq)) << "ICI = 0: an interrupt at every capture";
  EdgeAt(111, false);
  EdgeAt(123, true);
  EdgeAt(124, false, kRB1);  // a pin the input does not select
  EdgeAt(125, true, kRB1);
  // Across Timer 3's overflow the count starts again from 0.
  EdgeAt(65535, false);
  EdgeAt(65536 + 10, true);
  EXPECT_THAT(Drain(), ::testing::ElementsAre(100u, 123u, 10u));
  EXPECT_EQ(IC3BUF, 0u) << "an empty FIFO reads 0";
}

TEST_F(InputCaptureBench, ModesChooseTheCapturedEdges) {
  struct Case {
    uint32_t mode;
    uint32_t fedge;
    std::vector<uint32_t> captures;  // of edges at counts 10, 20, ..., 400, rising first
  };
  const Case cases[] = {
      {1, 0, {10, 20, 30, 40, 50}},       // every edge
      {2, 0, {20, 40, 60, 80, 100}},      // every falling edge
      {3, 0, {10, 30, 50, 70, 90}},       // every rising edge
      {4, 0, {70, 150, 230, 310, 390}},   // every 4th rising edge
      {5, 0, {310}},                      // every 16th rising edge
      {6, 0, {20, 30, 40, 50, 60}},       // every edge from the first falling one
      {6, 1, {10, 20, 30, 40, 50}},       // every edge from the first rising one
      {0, 0, {}},                         // off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ICM " << c.mode << " FEDGE " << c.fedge);
    IC3CON = 0;
    pins.Drive(kRB5, false);
    StartTimer3();
    StartCapture(c.mode, 0, c.fedge);
    std::vector<uint32_t> captures;
    for (uint32_t k = 1; k <= 40; ++k) {
      EdgeAt(10 * k, k % 2 == 1);
      for (uint32_t value : Drain()) captures.push_back(value);
    }
    captures.resize(std::min(captures.size(), c.captures.size()));
    EXPECT_EQ(captures, c.captures);
  }
}

TEST_F(InputCaptureBench, FullFifoLosesCapturesUntilReadEmpty) {
  StartTimer3();
  StartCapture(kEveryRising);
  for (uint32_t k = 1; k <= 5; ++k) {
    EdgeAt(20 * k, true);
    EdgeAt(20 * k + 10, false);
  }
  EXPECT_EQ(IC3CONbits.ICOV, 1u) << "the fifth capture found the FIFO full";
  EXPECT_TRUE(Flag(kIc3ErrorIrq));
  EXPECT_EQ(IC3BUF, 20u);
  EdgeAt(120, true);  // room again, but lost while ICOV = 1
  EXPECT_EQ(IC3CONbits.ICOV, 1u);
  EXPECT_THAT(Drain(), ::testing::ElementsAre(40u, 60u, 80u));
  EXPECT_EQ(IC3CONbits.ICOV, 0u) << "read empty";
  IFS0CLR = IFS0bits.IC3EIF.mask();
  EXPECT_FALSE(Flag(kIc3ErrorIrq));
  EdgeAt(130, false);
  EdgeAt(140, true);
  EXPECT_THAT(Drain(), ::testing::ElementsAre(140u));
}

TEST_F(InputCaptureBench, SwitchingOffEmptiesTheFifoAndClearsTheOverflow) {
  StartTimer3();
  StartCapture(kEveryRising);
  for (uint32_t k = 1; k <= 5; ++k) {
    EdgeAt(20 * k, true);
    EdgeAt(20 * k + 10, false);
  }
  ASSERT_EQ(IC3CONbits.ICOV, 1u);
  IC3CONbits.ON = 0;
  EXPECT_EQ(IC3CON & (IC3CONbits.ICOV.mask() | IC3CONbits.ICBNE.mask()), 0u);
  IC3CONbits.ON = 1;
  EXPECT_EQ(IC3CONbits.ICBNE, 0u);
  EdgeAt(200, true);
  EXPECT_THAT(Drain(), ::testing::ElementsAre(200u));
}

// The flag stands for "at least ICI + 1 captures are waiting": it is set by the capture
// that makes it true and comes back when cleared while it still holds.
TEST_F(InputCaptureBench, InterruptEveryNthCaptureAndPersistentWhileCapturesWait) {
  for (uint32_t ici = 0; ici < 4; ++ici) {
    SCOPED_TRACE(::testing::Message() << "ICI " << ici);
    IC3CON = 0;
    IFS0CLR = IFS0bits.IC3IF.mask();
    pins.Drive(kRB5, false);
    StartTimer3();
    StartCapture(kEveryRising, ici);
    for (uint32_t k = 1; k <= ici + 1; ++k) {
      EXPECT_FALSE(Flag(kIc3Irq)) << "after " << k - 1 << " captures";
      EdgeAt(20 * k, true);
      EdgeAt(20 * k + 10, false);
    }
    EXPECT_TRUE(Flag(kIc3Irq));
    IFS0CLR = IFS0bits.IC3IF.mask();
    EXPECT_TRUE(Flag(kIc3Irq)) << "the captures are still waiting";
    (void)static_cast<uint32_t>(IC3BUF);
    IFS0CLR = IFS0bits.IC3IF.mask();
    EXPECT_FALSE(Flag(kIc3Irq)) << "fewer than ICI + 1 waiting";
  }
}

TEST_F(InputCaptureBench, IctmrSelectsTimer2) {
  T2CON = T2CONbits.ON.mask() | T2CONbits.TCKPS.value(3);  // 1:8, 16 SYSCLK cycles a count
  const Cycles timer2_start = chip.now();
  StartTimer3();
  IC3CON = IC3CONbits.ICM.value(kEveryRising) | IC3CONbits.ICTMR.mask();
  IC3CONbits.ON = 1;
  EdgeAt(100, true);
  const uint32_t expected = static_cast<uint32_t>((start_ + 100 * kTimer3Count + 7 - timer2_start) / 16);
  EXPECT_EQ(static_cast<uint32_t>(IC3BUF), expected);
}

TEST_F(InputCaptureBench, EveryUnitHasItsOwnInputAndFlag) {
  StartTimer3();
  IC1R = 2;  // group 3 code 2: RA4
  IC1CON = IC1CONbits.ICM.value(kEveryRising) | IC1CONbits.ON.mask();
  StartCapture(kEveryRising);
  EdgeAt(50, true, sim::pps::RA(4));
  EXPECT_EQ(static_cast<uint32_t>(IC1BUF), 50u);
  EXPECT_TRUE(Flag(6));
  EXPECT_FALSE(Flag(kIc3Irq));
  EXPECT_EQ(IC3CONbits.ICBNE, 0u);
}

}  // namespace
