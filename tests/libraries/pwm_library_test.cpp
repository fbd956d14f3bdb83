// The PWM library against the register trace, and its servo set-up measured on the pin.
#include <functional>

#include "library_bench.h"
#include "sim/devices/pulse_meter.h"

namespace {

using test::Writes;

// Timer arguments are these selectors, not timer numbers: 0 is Timer 2 and 1 is Timer 3. A bare 2
// therefore names no timer, and the tests below pass it as a call to be refused.
enum : uint8_t { kTimer2 = 0, kTimer3 = 1 };
// Pins count straight on from port A to port B. Port A has five entries, so kRPB0 is 5, kRPB3 is 8
// and kRPB15 is 20. The order must match what the library expects, because only the number reaches
// it.
enum : uint8_t { kRPA0 = 0, kRPA1, kRPA2, kRPA3, kRPA4, kRPB0, kRPB1, kRPB2, kRPB3, kRPB4, kRPB5, kRPB6, kRPB7,
                 kRPB8, kRPB9, kRPB10, kRPB11, kRPB12, kRPB13, kRPB14, kRPB15 };

// Each member wraps one library function, looked up by its name through Op, so the signature given
// here must agree with that function. A bool setter answers false when it refuses its arguments.
// The tests pair that answer with TakeWrites(), which hands over the register writes since the
// previous take; a refusal must leave that list empty. Preset() puts a value into a register
// without adding to the list.
class PwmLibrary : public test::LibraryBench {
 protected:
  std::function<bool(uint8_t)> BasicConfig = Op<bool(uint8_t)>("lib_PWMSetup_BasicConfig");
  std::function<bool(uint16_t, uint8_t)> SetFreq = Op<bool(uint16_t, uint8_t)>("lib_PWMSetup_SetFreqOnTimer");
  std::function<bool(uint16_t, uint8_t)> SetPeriod = Op<bool(uint16_t, uint8_t)>("lib_PWMSetup_SetPeriodOnTimer");
  std::function<bool(uint8_t, uint8_t)> AssignTimer = Op<bool(uint8_t, uint8_t)>("lib_PWMSetup_AssignChannelToTimer");
  std::function<bool(uint8_t, uint8_t)> MapPin = Op<bool(uint8_t, uint8_t)>("lib_PWMSetup_MapChannelToOutputPin");
  std::function<bool(uint8_t, uint8_t)> SetDuty = Op<bool(uint8_t, uint8_t)>("lib_PWMOperate_SetDutyOnChannel");
  std::function<bool(uint16_t, uint8_t)> SetWidth = Op<bool(uint16_t, uint8_t)>("lib_PWMOperate_SetPulseWidthOnChannel");
  std::function<bool(uint8_t)> IsChannelIllegal = Op<bool(uint8_t)>("lib_IsChannelIllegal");
  std::function<bool(uint8_t, uint8_t)> IsPinLegal = Op<bool(uint8_t, uint8_t)>("lib_IsPinLegalForChannel");
};

// No channel is legal until BasicConfig has set the channel count, so every call that names a
// channel is refused. SetPeriod needs only a timer and works at once.
TEST_F(PwmLibrary, BeforeBasicConfigChannelsAreRefusedButTimerPeriodsWork) {
  EXPECT_FALSE(SetWidth(1000, 1));
  EXPECT_FALSE(SetDuty(50, 1));
  EXPECT_FALSE(AssignTimer(1, kTimer2));
  EXPECT_FALSE(MapPin(1, kRPB3));
  EXPECT_EQ(TakeWrites(), Writes{});
  EXPECT_TRUE(IsChannelIllegal(1));
  EXPECT_TRUE(SetPeriod(1000, kTimer2));
  EXPECT_EQ(TakeWrites(), (Writes{{"PR2", 1000}}));
}

TEST_F(PwmLibrary, BasicConfigSetsUpTimer2ThenEachChannelInOrderAndStartsTheTimer) {
  Preset("T2CON", 1u << 1);  // TCS, to see it cleared
  EXPECT_TRUE(BasicConfig(2));
  // The timer is stopped, put on the internal clock and prescaled by 8 (0x30), which gives 0.4 us
  // per count and 20 ms for 50000. Each channel is switched off, set to Timer 2 and then to PWM
  // mode (6). Both compare registers are zeroed before the ON bit, since OCxR is read-only once
  // PWM runs. The timer starts last, when every channel is ready.
  EXPECT_EQ(TakeWrites(), (Writes{
                              {"T2CON", 0x2}, {"T2CON", 0x0}, {"T2CON", 0x30}, {"PR2", 50000},
                              {"OC1CON", 0x0}, {"OC1CON", 0x0}, {"OC1CON", 0x6}, {"OC1RS", 0}, {"OC1R", 0}, {"OC1CON", 0x8006},
                              {"OC2CON", 0x0}, {"OC2CON", 0x0}, {"OC2CON", 0x6}, {"OC2RS", 0}, {"OC2R", 0}, {"OC2CON", 0x8006},
                              {"T2CON", 0x8030},
                          }));
  EXPECT_EQ(Reg("OC3CON"), 0u) << "channels beyond the count are not touched";
  EXPECT_EQ(Reg("T3CON"), 0u);
}

TEST_F(PwmLibrary, ARefusedBasicConfigKeepsTheChannelCount) {
  ASSERT_TRUE(BasicConfig(4));
  TakeWrites();
  EXPECT_FALSE(BasicConfig(0));
  EXPECT_FALSE(BasicConfig(6));
  EXPECT_EQ(TakeWrites(), Writes{});
  // The count is still 4 after the refused 0 and 6, so channels 1 to 4 stay legal. Channel 0 is
  // illegal because channels are numbered from 1.
  const bool illegal[] = {true, false, false, false, false, true, true};  // channels 0 to 6
  for (uint8_t channel = 0; channel < 7; ++channel) {
    EXPECT_EQ(IsChannelIllegal(channel), illegal[channel]) << "channel " << int{channel};
  }
}

TEST_F(PwmLibrary, DutyIsAShareOfThePeriodInTheSecondaryCompare) {
  ASSERT_TRUE(BasicConfig(4));
  ASSERT_EQ(Reg("PR2"), 50000u);
  struct Case {
    uint8_t duty;
    uint32_t compare;
  };
  // The compare value is period * duty / 100, for example 50000 * 33 / 100 = 16500. Full duty is
  // the exception: it writes PR2 + 1 = 50001, a count the timer never reaches, so the output stays
  // high for the whole period.
  for (const Case& c : {Case{0, 0}, Case{50, 25000}, Case{33, 16500}, Case{1, 500}, Case{100, 50001}}) {
    TakeWrites();
    EXPECT_TRUE(SetDuty(c.duty, 3)) << int{c.duty};
    EXPECT_EQ(TakeWrites(), (Writes{{"OC3RS", c.compare}})) << int{c.duty};
  }
  // One refusal for each limit: a duty above 100, a channel beyond the configured four, and
  // channel 0.
  EXPECT_FALSE(SetDuty(101, 3));
  EXPECT_FALSE(SetDuty(50, 5));
  EXPECT_FALSE(SetDuty(50, 0));
  EXPECT_EQ(TakeWrites(), Writes{});
}

TEST_F(PwmLibrary, PulseWidthMayEqualThePeriodButNotExceedIt) {
  ASSERT_TRUE(BasicConfig(4));
  TakeWrites();
  EXPECT_TRUE(SetWidth(50000, 4));
  EXPECT_EQ(TakeWrites(), (Writes{{"OC4RS", 50000}}));
  EXPECT_FALSE(SetWidth(50001, 4));
  EXPECT_EQ(TakeWrites(), Writes{});
}

TEST_F(PwmLibrary, PeriodAndFrequencyLimits) {
  struct Case {
    const char* what;
    std::function<bool()> call;
    // Also gives the expected return value: the loop takes an empty list to mean false and a
    // filled one to mean true.
    Writes expected;  // empty: refused
  };
  // A period must lie between 100 and 65535 counts. SetFreq divides the 2.5 MHz count rate by the
  // frequency and drops the fraction: 2500000 / 39 gives 64102, while 38 Hz would need 65789. At
  // the other end 25000 Hz gives exactly 100 counts, the shortest period.
  const Case cases[] = {
      {"period 99", [&] { return SetPeriod(99, kTimer2); }, {}},
      {"period 100", [&] { return SetPeriod(100, kTimer2); }, {{"PR2", 100}}},
      {"period on Timer 3", [&] { return SetPeriod(65535, kTimer3); }, {{"PR3", 65535}}},
      {"period on timer 2 (no such timer)", [&] { return SetPeriod(1000, 2); }, {}},
      {"23 Hz", [&] { return SetFreq(23, kTimer2); }, {}},
      {"24 Hz: 104166 counts do not fit", [&] { return SetFreq(24, kTimer2); }, {}},
      {"38 Hz: 65789 counts do not fit", [&] { return SetFreq(38, kTimer2); }, {}},
      {"39 Hz", [&] { return SetFreq(39, kTimer2); }, {{"PR2", 64102}}},
      {"50 Hz", [&] { return SetFreq(50, kTimer2); }, {{"PR2", 50000}}},
      {"333 Hz on Timer 3", [&] { return SetFreq(333, kTimer3); }, {{"PR3", 7507}}},
      {"25000 Hz", [&] { return SetFreq(25000, kTimer2); }, {{"PR2", 100}}},
      {"25001 Hz", [&] { return SetFreq(25001, kTimer2); }, {}},
      {"50 Hz on timer 2 (no such timer)", [&] { return SetFreq(50, 2); }, {}},
  };
  for (const Case& c : cases) {
    TakeWrites();
    EXPECT_EQ(c.call(), !c.expected.empty()) << c.what;
    EXPECT_EQ(TakeWrites(), c.expected) << c.what;
  }
}

TEST_F(PwmLibrary, ChannelsGoOnlyToThePinsTheirUnitCanReach) {
  EXPECT_FALSE(MapPin(1, kRPB3)) << "before BasicConfig";
  ASSERT_TRUE(BasicConfig(5));
  TakeWrites();
  struct Case {
    uint8_t channel;
    uint8_t pin;
    Writes expected;
  };
  // The number written is the function code for that pin: 5 selects channels 1 to 4 and 6 selects
  // channel 5. RPB2 can carry channel 4 or 5, so there the code alone tells them apart.
  const Case cases[] = {
      {1, kRPB3, {{"RPB3R", 5}}},  {5, kRPB2, {{"RPB2R", 6}}}, {4, kRPB2, {{"RPB2R", 5}}},
      {3, kRPB14, {{"RPB14R", 5}}}, {2, kRPA1, {{"RPA1R", 5}}},
      {1, kRPB5, {}},              {2, kRPB3, {}},             {1, kRPB12, {}},
      {5, kRPB12, {}},             {0, kRPB3, {}},             {6, kRPB3, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapPin(c.channel, c.pin), !c.expected.empty()) << int{c.channel} << " " << int{c.pin};
    EXPECT_EQ(TakeWrites(), c.expected) << int{c.channel} << " " << int{c.pin};
  }
  // IsPinLegal takes the pin first and the channel second, the reverse of MapPin. Both are
  // uint8_t, so the compiler does not notice a swap.
  EXPECT_FALSE(IsPinLegal(kRPB3, 0)) << "no row for channel 0";
  EXPECT_FALSE(IsPinLegal(kRPB3, 6)) << "no row for channel 6";
  EXPECT_TRUE(IsPinLegal(kRPB15, 1));
}

TEST_F(PwmLibrary, ATimer3ChannelTakesItsDutyFromPr3UntilBasicConfigPutsItBackOnTimer2) {
  // Timer 2 now has a period of 50000 and Timer 3 one of 1000, so the compare values below show
  // which timer a channel follows.
  ASSERT_TRUE(BasicConfig(2));
  ASSERT_TRUE(SetPeriod(1000, kTimer3));
  TakeWrites();
  EXPECT_TRUE(AssignTimer(2, kTimer3));
  EXPECT_EQ(TakeWrites(), (Writes{{"OC2CON", 0x800E}})) << "OCTSEL = 1 with the unit left on";
  EXPECT_TRUE(SetDuty(50, 2));
  EXPECT_EQ(TakeWrites(), (Writes{{"OC2RS", 500}}));
  // The width limit moves with the timer as well: 1001 exceeds PR3 = 1000, though it would fit
  // Timer 2.
  EXPECT_FALSE(SetWidth(1001, 2));
  EXPECT_FALSE(AssignTimer(2, 2));
  EXPECT_EQ(TakeWrites(), Writes{});

  ASSERT_TRUE(BasicConfig(2));
  EXPECT_EQ(Reg("OC2CON") & (1u << 3), 0u);
  TakeWrites();
  EXPECT_TRUE(SetDuty(50, 2));
  EXPECT_EQ(TakeWrites(), (Writes{{"OC2RS", 25000}})) << "the duty follows Timer 2 again";
  EXPECT_TRUE(AssignTimer(2, kTimer2));
  EXPECT_EQ(TakeWrites(), (Writes{{"OC2CON", 0x8006}}));
}

// The servo service's set-up, measured by a pulse meter on RB3 (OC1).
TEST_F(PwmLibrary, TheServoSetUpGives500MicrosecondPulsesEvery20Milliseconds) {
  sim::PulseMeter servo(pins(), sim::pps::RB(3));
  ASSERT_TRUE(BasicConfig(4));
  ASSERT_TRUE(SetFreq(50, kTimer2));
  ASSERT_TRUE(AssignTimer(1, kTimer2));
  ASSERT_TRUE(MapPin(1, kRPB3));
  ASSERT_TRUE(SetWidth(1250, 1));
  // A frame lasts 20.0004 ms, because the timer counts from 0 through PR2. Three frames take
  // 60.0012 ms, so 61 ms is just enough for three pulses.
  chip.scheduler().AdvanceTo(chip.now() + chip.clocks().FromNanoseconds(61'000'000));
  ASSERT_EQ(servo.pulses().size(), 3u);
  // 1250 counts of 0.4 us make 500 us.
  EXPECT_EQ(chip.clocks().Nanoseconds(*servo.LastWidth()), 500'000u);
  EXPECT_EQ(chip.clocks().Nanoseconds(*servo.LastPeriod()), 20'000'400u);  // 50,001 counts of 0.4 us
  // A new width shows from the next frame.
  ASSERT_TRUE(SetWidth(5625, 1));
  // Almost two frames pass, enough for a complete pulse of the new width: 5625 * 0.4 us = 2250 us.
  chip.scheduler().AdvanceTo(chip.now() + chip.clocks().FromNanoseconds(40'000'000));
  EXPECT_EQ(chip.clocks().Nanoseconds(*servo.LastWidth()), 2'250'000u);
}

}  // namespace
