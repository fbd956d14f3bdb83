// Board devices on the pins of a chip that runs no firmware: the tests drive and watch
// the pins themselves.
#include <gmock/gmock.h>

#include <vector>

#include "sim/chip/chip.h"
#include "sim/devices/beacon_sensor.h"
#include "sim/devices/eye_leds.h"
#include "sim/devices/push_button.h"
#include "sim/devices/servo.h"
#include "sim/peripherals/peripherals.h"

namespace {

// Clocks derived from four fixed configuration words. Us() below counts on them giving 40 SYSCLK
// cycles per microsecond, so a change here must be matched there.
sim::ClockTree BoardClocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}

constexpr sim::Pin kRB2{sim::Port::kB, 2}, kRB5{sim::Port::kB, 5}, kRB10{sim::Port::kB, 10};
constexpr sim::Pin kRA3{sim::Port::kA, 3}, kRA4{sim::Port::kA, 4};

// GoogleTest builds a new fixture for every test, so each starts with its own chip and log. `pins`
// refers into `chip` and must stay declared after it.
struct DeviceBench : ::testing::Test {
  sim::Chip chip{BoardClocks()};
  sim::Pins& pins = chip.peripherals().pins();
  // Microseconds to cycles at 40 MHz: Us(500) is 20,000. A fraction of a cycle is cut off.
  sim::Cycles Us(double us) const { return static_cast<sim::Cycles>(us * 40); }
  // Takes an absolute time on the chip's clock, not a duration to add.
  void RunUntil(sim::Cycles t) { chip.scheduler().AdvanceTo(t); }
  template <class Kind>
  std::vector<const sim::TraceRecord*> Records() {
    // The pointers refer to records of this chip's log, so they must not be used after the fixture
    // is gone.
    return chip.log().Of<Kind>();
  }
};

// The pulses rise at 0, 20 and 40 ms and the last one falls at 42.25 ms, so the final reading is a
// width of 2250 us and a period of 20,000 us.
TEST_F(DeviceBench, ServoMeasuresPulseWidthAndPeriod) {
  sim::Servo servo(chip.board_side(), 4, kRB2);
  sim::PushButton generator(chip.board_side(), {"gen", kRB2, true});  // drives RB2 as a pulse source
  // Two 20 ms frames of 500 us pulses, then one of 2250 us.
  const double widths[] = {500, 500, 2250};
  for (int frame = 0; frame < 3; ++frame) {
    RunUntil(Us(20000.0 * frame));
    generator.Press();
    RunUntil(Us(20000.0 * frame + widths[frame]));
    generator.Release();
  }
  // Fatal on purpose: the lines below dereference the optional.
  ASSERT_TRUE(servo.width_us().has_value());
  EXPECT_DOUBLE_EQ(*servo.width_us(), 2250.0);
  EXPECT_DOUBLE_EQ(*servo.period_us(), 20000.0);
  EXPECT_EQ(servo.pulses(), 3u);
  const auto records = Records<sim::trace::Servo>();
  // The widths 500, 500 and 2250 give records for the first and third pulse; the second repeats
  // the width before it.
  ASSERT_EQ(records.size(), 2u) << "a record only when the width changes";
  EXPECT_EQ(records[0]->Get<sim::trace::Servo>().width_us, 500.0);
  EXPECT_EQ(records[1]->Get<sim::trace::Servo>().pin, "RB2");
  EXPECT_EQ(records[1]->Get<sim::trace::Servo>().channel, 4);
}

TEST_F(DeviceBench, BeaconSquareWaveAtItsFrequencyAndOff) {
  sim::BeaconSensor beacon(chip.board_side(), kRB5);
  std::vector<sim::Cycles> rises;
  // Watching must begin before Set(), or the rise at time 0 would be missed and nine would be
  // counted.
  pins.Watch(kRB5, [&](bool level, sim::Cycles t) {
    if (level) rises.push_back(t);
  });
  beacon.Set({.hz = 1000});
  // Stops 1 us short of the rise due at 10 ms, which makes the count exactly ten. The run to 20 ms
  // after Off() would reveal any further rise.
  RunUntil(Us(9'999));  // rises at 0, 1, ... 9 ms
  beacon.Off();
  RunUntil(Us(20'000));
  ASSERT_EQ(rises.size(), 10u);
  EXPECT_EQ(rises[1] - rises[0], Us(1000));
  EXPECT_FALSE(pins.Level(kRB5));
  const auto records = Records<sim::trace::Beacon>();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->Get<sim::trace::Beacon>().hz, 1000.0);
  EXPECT_EQ(records[1]->Get<sim::trace::Beacon>().hz, 0.0);
}

TEST_F(DeviceBench, BeaconJitterAndDropoutsAreSeededAndBounded) {
  // Builds a separate chip for each seed, so every run starts at time 0 and differs from the
  // others in nothing but the seed.
  auto edges = [&](uint64_t seed) {
    sim::Chip local(BoardClocks());
    sim::BeaconSensor beacon(local.board_side(), kRB5, seed);
    std::vector<sim::Cycles> rises;
    local.peripherals().pins().Watch(kRB5, [&](bool level, sim::Cycles t) {
      if (level) rises.push_back(t);
    });
    beacon.Set({.hz = 3333, .jitter = 0.05, .dropout = 0.2});
    // As many cycles as SYSCLK makes in a second, hence one simulated second.
    local.scheduler().AdvanceTo(local.clocks().sysclk_hz);  // 1 s
    return rises;
  };
  const auto a = edges(7), b = edges(7), c = edges(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // With a fifth of 3333 periods dropped, about 2666 rises remain. The integer bounds are 2333 and
  // 2999, wide enough for the randomness yet narrow enough to notice missing or excessive
  // dropouts.
  EXPECT_GT(a.size(), 3333u * 70 / 100);  // about 80 % of the periods are there
  EXPECT_LT(a.size(), 3333u * 90 / 100);
}

TEST_F(DeviceBench, ButtonLevelsAndBounceSettleOnTheNewLevel) {
  sim::PushButton dunk(chip.board_side(), {"dunk", kRB10, true}, 3);
  EXPECT_FALSE(pins.Level(kRB10));
  int changes = 0;
  // Registered after the button has set its released level, so that the count holds the changes
  // made by the press.
  pins.Watch(kRB10, [&](bool, sim::Cycles) { ++changes; });
  // Both times are in nanoseconds, whereas RunUntil(Us()) below works from microseconds.
  dunk.PressFor(150'000'000, 2'000'000);  // 150 ms with 2 ms of bounce
  RunUntil(Us(1'000));
  // 5 ms is past the 2 ms of bounce but well inside the 150 ms hold.
  RunUntil(Us(5'000));
  EXPECT_TRUE(pins.Level(kRB10));
  const int press_changes = changes;
  EXPECT_GT(press_changes, 1) << "bounce toggles the pin";
  // Going from low to a settled high takes an odd number of changes; an even count would mean the
  // pin ended where it began.
  EXPECT_EQ(press_changes % 2, 1) << "and ends pressed";
  // 10 ms beyond the release, time for the pin to settle low again.
  RunUntil(Us(160'000));
  EXPECT_FALSE(pins.Level(kRB10));
  const auto records = Records<sim::trace::Button>();
  ASSERT_EQ(records.size(), 2u) << "one record per press and release, not per bounce";
  EXPECT_TRUE(records[0]->Get<sim::trace::Button>().pressed);
  EXPECT_EQ(records[1]->Get<sim::trace::Button>().name, "dunk");
}

// Two buttons stand in for the firmware and drive the LED pins high when pressed. The colours go
// red, both, blue, none: four changes and four records, with no record for the dark state at the
// start.
TEST_F(DeviceBench, EyeLedsReportEachColourChange) {
  sim::EyeLeds eyes(chip.board_side(), kRA4, kRA3);
  sim::PushButton red(chip.board_side(), {"r", kRA4, true}), blue(chip.board_side(), {"b", kRA3, true});
  red.Press();
  blue.Press();
  red.Release();
  blue.Release();
  const auto records = Records<sim::trace::Led>();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]->Get<sim::trace::Led>(), (sim::trace::Led{true, false}));
  EXPECT_EQ(records[2]->Get<sim::trace::Led>(), (sim::trace::Led{false, true}));
  EXPECT_EQ(records[3]->Get<sim::trace::Led>(), (sim::trace::Led{false, false}));
}

}  // namespace
