/*
 * Times each pulse from its rise to the following fall, converts cycles to microseconds with the
 * system clock rate, and traces a width only when it differs from the last.
 */
#include "sim/devices/servo.h"

namespace sim {

Servo::Servo(const BoardSide& board, int channel, Pin pin) : board_(board), channel_(channel), pin_(pin) {
  watch_ = board_.pins.Watch(pin_, [this](bool level, Cycles time) { OnLevel(level, time); });
}

Servo::~Servo() { board_.pins.Unwatch(watch_); }

void Servo::OnLevel(bool level, Cycles time) {
  const double sysclk = board_.clocks.sysclk_hz;
  auto us = [sysclk](Cycles cycles) { return static_cast<double>(cycles) * 1e6 / sysclk; };
  if (level) {
    if (rise_) period_us_ = us(time - *rise_);
    rise_ = time;
    return;
  }
  // Without a recorded rise, the pulse was already high when watching began and its width is
  // unknown.
  if (!rise_) return;
  const double width = us(time - *rise_);
  ++pulses_;
  if (width_us_ && *width_us_ == width) return;
  width_us_ = width;
  board_.trace.Add(time, trace::Servo{channel_, pin_.Name(), width});
}

}  // namespace sim
