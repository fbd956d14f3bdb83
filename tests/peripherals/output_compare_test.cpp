// Output compare in PWM mode, measured on the pins by a pulse meter: widths, periods,
// the OCxRS reload, the time base select and the routing through pin select.
#include <vector>

#include "bare_chip.h"
#include "sim/devices/pulse_meter.h"

namespace {

using namespace pic32;
using test::RA;
using test::RB;
using sim::Cycles;
using sim::PulseMeter;

class OutputCompareModel : public test::BareChip {
 protected:
  // Timer 2 (or 3) off, at a prescale code and period; started by StartTimer().
  void SetUpTimer(Sfr con, Sfr pr, uint32_t tckps, uint32_t period) {
    con.Write(0);
    Sfr{con.address() + 0x10u}.Write(0);  // TMRx
    pr.Write(period);
    con.Write(T2CONbits.TCKPS.value(tckps));
  }
  Cycles StartTimer(Sfr con) {
    con.Write(con.Read() | T2CONbits.ON.mask());
    return chip.now();
  }
  // Unit n (1-5) in PWM mode with a first width and its time base.
  void SetUpUnit(int n, uint32_t width, bool timer3 = false) {
    const Sfr con{OC1CON.address() + 0x200u * static_cast<uint32_t>(n - 1)};
    const Sfr r{con.address() + 0x10u};
    const Sfr rs{con.address() + 0x20u};
    con.Write(0);
    con.Write(OC1CONbits.OCM.value(6) | (timer3 ? OC1CONbits.OCTSEL.mask() : 0u));
    rs.Write(width);
    r.Write(0);
    con.Write(con.Read() | OC1CONbits.ON.mask());
  }
};

TEST_F(OutputCompareModel, AWidthOf1250CountsAt1To8Measures500MicrosecondsEvery20Milliseconds) {
  SetUpTimer(T2CON, PR2, 3, 50000);
  SetUpUnit(1, 1250);
  RPB3R = 5;  // OC1 on RB3
  PulseMeter meter(pins(), RB(3));
  const Cycles t0 = StartTimer(T2CON);
  Wait(Micros(3 * 20'000 + 1000));

  constexpr Cycles kCount = 16;
  ASSERT_EQ(meter.pulses().size(), 3u);
  EXPECT_EQ(meter.pulses()[0].rise, t0 + 50001 * kCount);  // the first period start
  EXPECT_EQ(chip.clocks().Nanoseconds(*meter.LastWidth()), 500'000u);
  EXPECT_EQ(*meter.LastPeriod(), 50001 * kCount);  // PR + 1 counts: 20.0004 ms
}

TEST_F(OutputCompareModel, ZeroWidthStaysLowAndAWidthBeyondThePeriodStaysHigh) {
  struct Case {
    uint32_t width;
    size_t rises;
    size_t pulses;
    Cycles last_width;
    bool level_at_end;
  };
  // PR = 99 at 1:1: periods of 100 counts of 2 cycles, 5 period starts in the run.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, false},     // never high
      {1, 5, 5, 2, false},     // one count
      {99, 5, 5, 198, false},  // low for the last count only
      {100, 1, 0, 0, true},    // OCxR = PR + 1 never matches: always high
      {60000, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SetUpTimer(T2CON, PR2, 0, 99);
    SetUpUnit(1, c.width);
    RPB3R = 5;
    PulseMeter meter(pins(), RB(3));
    const Cycles t0 = StartTimer(T2CON);
    WaitUntil(t0 + 6 * 200 - 1);  // just before the sixth period start
    EXPECT_EQ(meter.rises().size(), c.rises) << "width " << c.width;
    EXPECT_EQ(meter.pulses().size(), c.pulses) << "width " << c.width;
    if (c.pulses > 0) {
      EXPECT_EQ(*meter.LastWidth(), c.last_width) << "width " << c.width;
    }
    EXPECT_EQ(pins().Level(RB(3)), c.level_at_end) << "width " << c.width;
    OC1CON = 0;
  }
}

TEST_F(OutputCompareModel, ANewSecondaryCompareShowsFromTheNextPeriod) {
  SetUpTimer(T2CON, PR2, 0, 999);  // periods of 2000 cycles
  SetUpUnit(1, 100);
  RPB3R = 5;
  PulseMeter meter(pins(), RB(3));
  const Cycles t0 = StartTimer(T2CON);
  WaitUntil(t0 + 2000 + 100);  // inside the first high pulse
  OC1RS = 300;
  EXPECT_EQ(OC1R.Read(), 100u);
  WaitUntil(t0 + 3 * 2000 - 1);
  ASSERT_EQ(meter.pulses().size(), 2u);
  EXPECT_EQ(meter.pulses()[0].width(), 200u);
  EXPECT_EQ(meter.pulses()[1].width(), 600u);
  EXPECT_EQ(OC1R.Read(), 300u);
}

TEST_F(OutputCompareModel, TheTimeBaseSelectFollowsTimer3) {
  SetUpTimer(T2CON, PR2, 0, 999);
  SetUpTimer(T3CON, PR3, 0, 499);  // Timer 3: periods of 1000 cycles
  SetUpUnit(2, 250, /*timer3=*/true);
  RPB11R = 5;  // OC2 on RB11
  PulseMeter meter(pins(), RB(11));
  StartTimer(T2CON);
  StartTimer(T3CON);
  Wait(5000);
  EXPECT_EQ(*meter.LastPeriod(), 1000u);
  EXPECT_EQ(*meter.LastWidth(), 500u);
}

TEST_F(OutputCompareModel, EachUnitReachesAPinOfItsGroupThroughPinSelect) {
  struct Route {
    int unit;
    Sfr select;
    uint32_t code;
    sim::Pin pin;
  };
  const Route routes[] = {
      {1, RPB4R, 5, RB(4)}, {2, RPB5R, 5, RB(5)}, {3, RPB9R, 5, RB(9)}, {4, RPB2R, 5, RB(2)}, {5, RPB13R, 6, RB(13)},
  };
  SetUpTimer(T2CON, PR2, 0, 999);
  std::vector<std::unique_ptr<PulseMeter>> meters;
  for (const Route& route : routes) {
    SetUpUnit(route.unit, 100u * static_cast<uint32_t>(route.unit));
    route.select.Write(route.code);
    meters.push_back(std::make_unique<PulseMeter>(pins(), route.pin));
  }
  StartTimer(T2CON);
  Wait(5000);
  for (size_t i = 0; i < meters.size(); ++i) {
    ASSERT_TRUE(meters[i]->LastWidth().has_value()) << "OC" << routes[i].unit;
    EXPECT_EQ(*meters[i]->LastWidth(), 200u * static_cast<Cycles>(routes[i].unit)) << "OC" << routes[i].unit;
  }
}

TEST_F(OutputCompareModel, SwitchedOffTheUnitGivesThePinBackToThePort) {
  SetUpTimer(T2CON, PR2, 0, 99);
  SetUpUnit(1, 100);  // always high once started
  RPB3R = 5;
  StartTimer(T2CON);
  Wait(400);
  EXPECT_TRUE(pins().Level(RB(3)));
  EXPECT_EQ(pins().Source(RB(3)), sim::PinSource::kPeripheral);
  OC1CONCLR = OC1CONbits.ON.mask();
  EXPECT_NE(pins().Source(RB(3)), sim::PinSource::kPeripheral);
}

}  // namespace
