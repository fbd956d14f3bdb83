// A hobby servo on a pulse pin: it measures the width of every high pulse and the
// period between rising edges, and reports a {"kind": "servo", "channel", "pin",
// "width_us"} record whenever the width it receives changes.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chip/board_side.h"
#include "sim/peripherals/pin.h"
#include "sim/peripherals/pins.h"

namespace sim {

class Servo {
 public:
  Servo(const BoardSide& board, int channel, Pin pin);
  ~Servo();
  Servo(const Servo&) = delete;
  Servo& operator=(const Servo&) = delete;

  // Of the last complete pulse; none before the first one.
  std::optional<double> width_us() const { return width_us_; }
  std::optional<double> period_us() const { return period_us_; }
  uint64_t pulses() const { return pulses_; }
  int channel() const { return channel_; }
  Pin pin() const { return pin_; }

 private:
  void OnLevel(bool level, Cycles time);

  BoardSide board_;
  int channel_;
  Pin pin_;
  Pins::WatchId watch_;
  std::optional<Cycles> rise_;
  std::optional<double> width_us_;
  std::optional<double> period_us_;
  uint64_t pulses_ = 0;
};

}  // namespace sim
