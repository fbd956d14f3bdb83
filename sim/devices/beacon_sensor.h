// The infrared beacon sensor: a square wave at the beacon's frequency on its pin while
// a beacon is seen, the line low while none is. Optional period jitter (each period
// varies uniformly by up to the given fraction) and dropouts (each period is missing
// with the given probability, the line staying low) come from a seeded generator.
#pragma once

#include <cstdint>
#include <random>

#include "sim/chip/board_side.h"
#include "sim/peripherals/pin.h"

namespace sim {

class BeaconSensor {
 public:
  struct Signal {
    double hz = 0;          // 0: no beacon
    double jitter = 0;      // fraction of a period, 0 to 0.5
    double dropout = 0;     // probability that a period is missing, 0 to 1
  };

  BeaconSensor(const BoardSide& board, Pin pin, uint64_t seed = 1);
  ~BeaconSensor();
  BeaconSensor(const BeaconSensor&) = delete;
  BeaconSensor& operator=(const BeaconSensor&) = delete;

  // Starts the wave from now (a rising edge at once), or stops it (hz 0).
  void Set(Signal signal);
  void Off() { Set(Signal{}); }
  const Signal& signal() const { return signal_; }
  uint64_t rising_edges() const { return rising_edges_; }

 private:
  void OnEdge();
  Cycles NextHalfPeriod();

  BoardSide board_;
  Pin pin_;
  Signal signal_;
  std::mt19937_64 random_;
  TimedEvent edge_;
  bool high_ = false;
  bool period_dropped_ = false;
  Cycles period_ = 0;
  Cycles steady_period_ = 0;  // the period without jitter, worked out once per Set
  uint64_t rising_edges_ = 0;
};

}  // namespace sim
