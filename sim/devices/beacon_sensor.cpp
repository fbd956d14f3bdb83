#include "sim/devices/beacon_sensor.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// A period in whole cycles, nearest to the exact one, at least two (a high and a low half).
Cycles PeriodOf(double cycles) { return std::max<Cycles>(2, static_cast<Cycles>(std::llround(cycles))); }

}  // namespace

BeaconSensor::BeaconSensor(const BoardSide& board, Pin pin, uint64_t seed)
    : board_(board), pin_(pin), random_(seed), edge_(board.scheduler, [this] { OnEdge(); }, EventKind::kBeacon) {
  board_.pins.Drive(pin_, false);
}

BeaconSensor::~BeaconSensor() { board_.pins.Release(pin_); }

void BeaconSensor::Set(Signal signal) {
  signal_ = signal;
  signal_.jitter = std::clamp(signal_.jitter, 0.0, 0.5);
  signal_.dropout = std::clamp(signal_.dropout, 0.0, 1.0);
  board_.trace.Add(board_.now(), trace::Beacon{signal_.hz});
  edge_.Cancel();
  if (signal_.hz <= 0) {
    high_ = false;
    board_.pins.Drive(pin_, false);
    return;
  }
  high_ = false;
  steady_period_ = PeriodOf(static_cast<double>(board_.clocks.sysclk_hz) / signal_.hz);
  OnEdge();
}

Cycles BeaconSensor::NextHalfPeriod() {
  if (signal_.jitter > 0) {
    std::uniform_real_distribution<double> vary(-signal_.jitter, signal_.jitter);
    period_ = PeriodOf(static_cast<double>(board_.clocks.sysclk_hz) / signal_.hz * (1.0 + vary(random_)));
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
      board_.pins.Drive(pin_, true);
      ++rising_edges_;
    }
    high_ = true;
    edge_.ScheduleIn(half);
  } else {
    board_.pins.Drive(pin_, false);
    high_ = false;
    edge_.ScheduleIn(period_ - period_ / 2);
  }
}

}  // namespace sim
