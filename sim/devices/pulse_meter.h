// Measures the pulses on one pin: every high pulse (rise to fall) with its times, and
// the period from rise to rise. A servo, or a test, reads widths and periods here.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "sim/core/scheduler.h"
#include "sim/peripherals/pin.h"
#include "sim/peripherals/pins.h"

namespace sim {

class PulseMeter {
 public:
  struct Pulse {
    Cycles rise;
    Cycles fall;
    Cycles width() const { return fall - rise; }
  };
  using PulseCallback = std::function<void(const Pulse& pulse)>;

  PulseMeter(Pins& pins, Pin pin);
  ~PulseMeter();
  PulseMeter(const PulseMeter&) = delete;
  PulseMeter& operator=(const PulseMeter&) = delete;

  // Completed high pulses, oldest first.
  const std::vector<Pulse>& pulses() const { return pulses_; }
  // Times of every rise, oldest first.
  const std::vector<Cycles>& rises() const { return rises_; }
  std::optional<Cycles> LastWidth() const;
  // Between the last two rises.
  std::optional<Cycles> LastPeriod() const;
  // Called at the fall that completes each pulse.
  void OnPulse(PulseCallback callback) { callbacks_.push_back(std::move(callback)); }
  void Clear();

 private:
  void OnLevel(bool level, Cycles time);

  Pins& pins_;
  Pins::WatchId watch_;
  std::optional<Cycles> high_since_;
  std::vector<Pulse> pulses_;
  std::vector<Cycles> rises_;
  std::vector<PulseCallback> callbacks_;
};

}  // namespace sim
