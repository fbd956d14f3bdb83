#include "sim/devices/eye_leds.h"

#include "sim/peripherals/peripherals.h"

namespace sim {

EyeLeds::EyeLeds(Chip& chip, Pin red, Pin blue) : chip_(chip), red_pin_(red), blue_pin_(blue) {
  Pins& pins = chip_.peripherals().pins();
  red_ = pins.Level(red_pin_);
  blue_ = pins.Level(blue_pin_);
  red_watch_ = pins.Watch(red_pin_, [this](bool, Cycles time) { Update(time); });
  blue_watch_ = pins.Watch(blue_pin_, [this](bool, Cycles time) { Update(time); });
}

EyeLeds::~EyeLeds() {
  chip_.peripherals().pins().Unwatch(red_watch_);
  chip_.peripherals().pins().Unwatch(blue_watch_);
}

void EyeLeds::Update(Cycles time) {
  const bool red = chip_.peripherals().pins().Level(red_pin_);
  const bool blue = chip_.peripherals().pins().Level(blue_pin_);
  if (red == red_ && blue == blue_) return;
  red_ = red;
  blue_ = blue;
  chip_.log().Add(time, trace::Led{red, blue});
}

}  // namespace sim
