/*
 * Turns level changes on two pins into trace records: both watches call one handler that rereads
 * both pins, so each record carries the full colour pair.
 */
#include "sim/devices/eye_leds.h"

namespace sim {

EyeLeds::EyeLeds(const BoardSide& board, Pin red, Pin blue) : board_(board), red_pin_(red), blue_pin_(blue) {
  Pins& pins = board_.pins;
  // The starting levels are stored without a record, so only later differences reach the trace.
  red_ = pins.Level(red_pin_);
  blue_ = pins.Level(blue_pin_);
  red_watch_ = pins.Watch(red_pin_, [this](bool, Cycles time) { Update(time); });
  blue_watch_ = pins.Watch(blue_pin_, [this](bool, Cycles time) { Update(time); });
}

EyeLeds::~EyeLeds() {
  board_.pins.Unwatch(red_watch_);
  board_.pins.Unwatch(blue_watch_);
}

void EyeLeds::Update(Cycles time) {
  const bool red = board_.pins.Level(red_pin_);
  const bool blue = board_.pins.Level(blue_pin_);
  if (red == red_ && blue == blue_) return;
  red_ = red;
  blue_ = blue;
  board_.trace.Add(time, trace::Led{red, blue});
}

}  // namespace sim
