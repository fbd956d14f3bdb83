#include "sim/devices/pulse_meter.h"

namespace sim {

// A pulse already under way when the meter is attached has no known start: it is not counted.
PulseMeter::PulseMeter(Pins& pins, Pin pin) : pins_(pins) {
  watch_ = pins_.Watch(pin, [this](bool level, Cycles time) { OnLevel(level, time); });
}

PulseMeter::~PulseMeter() { pins_.Unwatch(watch_); }

std::optional<Cycles> PulseMeter::LastWidth() const {
  if (pulses_.empty()) return std::nullopt;
  return pulses_.back().width();
}

std::optional<Cycles> PulseMeter::LastPeriod() const {
  if (rises_.size() < 2) return std::nullopt;
  return rises_[rises_.size() - 1] - rises_[rises_.size() - 2];
}

void PulseMeter::Clear() {
  pulses_.clear();
  rises_.clear();
}

void PulseMeter::OnLevel(bool level, Cycles time) {
  if (level) {
    high_since_ = time;
    rises_.push_back(time);
    return;
  }
  if (!high_since_) return;
  const Pulse pulse{*high_since_, time};
  high_since_.reset();
  pulses_.push_back(pulse);
  for (const PulseCallback& callback : callbacks_) callback(pulse);
}

}  // namespace sim
