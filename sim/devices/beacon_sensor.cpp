#include "sim/devices/beacon_sensor.h"

#include <algorithm>
#include <cmath>

#include "sim/peripherals/peripherals.h"

namespace sim {
namespace {

// Nearest whole cycle, halves away from zero, as std::llround, without the call into the
// maths library. From 1 to 2^52 one half is a multiple of the spacing of doubles, so the
// sum is exact unless it crosses into the next power of two, and then it stays below
// that power plus one: truncating the sum gives the rounded value.
Cycles PeriodOf(double cycles) {
  constexpr double kSumExactBelow = 4503599627370496.0;  // 2^52
  const Cycles rounded = cycles >= 1 && cycles < kSumExactBelow ? static_cast<Cycles>(cycles + 0.5)
                                                                : static_cast<Cycles>(std::llround(cycles));
  return std::max<Cycles>(2, rounded);
}

}  // namespace

BeaconSensor::BeaconSensor(Chip& chip, Pin pin, uint64_t seed)
    : chip_(chip), pin_(pin), random_(seed), edge_(chip.scheduler(), [this] { OnEdge(); }) {
  chip_.peripherals().pins().Drive(pin_, false);
}

BeaconSensor::~BeaconSensor() { chip_.peripherals().pins().Release(pin_); }

void BeaconSensor::Set(Signal signal) {
  signal_ = signal;
  signal_.jitter = std::clamp(signal_.jitter, 0.0, 0.5);
  signal_.dropout = std::clamp(signal_.dropout, 0.0, 1.0);
  chip_.log().Add(chip_.now(), "beacon", {{"hz", signal_.hz}});
  edge_.Cancel();
  if (signal_.hz <= 0) {
    high_ = false;
    chip_.peripherals().pins().Drive(pin_, false);
    return;
  }
  high_ = false;
  steady_period_ = PeriodOf(static_cast<double>(chip_.clocks().sysclk_hz) / signal_.hz);
  OnEdge();
}

Cycles BeaconSensor::NextHalfPeriod() {
  if (signal_.jitter > 0) {
    std::uniform_real_distribution<double> vary(-signal_.jitter, signal_.jitter);
    period_ = PeriodOf(static_cast<double>(chip_.clocks().sysclk_hz) / signal_.hz * (1.0 + vary(random_)));
  } else {
    period_ = steady_period_;
  }
  return period_ / 2;
}

void BeaconSensor::OnEdge() {
  if (!high_) {
    // Start of a period: high for half of it, unless this period drops out.
    const Cycles half = NextHalfPeriod();
    std::bernoulli_distribution drop(signal_.dropout);
    period_dropped_ = signal_.dropout > 0 && drop(random_);
    if (!period_dropped_) {
      chip_.peripherals().pins().Drive(pin_, true);
      ++rising_edges_;
    }
    high_ = true;
    edge_.ScheduleIn(half);
  } else {
    chip_.peripherals().pins().Drive(pin_, false);
    high_ = false;
    edge_.ScheduleIn(period_ - period_ / 2);
  }
}

}  // namespace sim
