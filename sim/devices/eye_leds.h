// The robot's eye LEDs: red on one pin, blue on another, lit while the pin is high.
// Each change of the colour shown becomes a {"kind": "led", "red", "blue"} record.
#pragma once

#include "sim/chip/board_side.h"
#include "sim/peripherals/pin.h"
#include "sim/peripherals/pins.h"

namespace sim {

class EyeLeds {
 public:
  EyeLeds(const BoardSide& board, Pin red, Pin blue);
  ~EyeLeds();
  EyeLeds(const EyeLeds&) = delete;
  EyeLeds& operator=(const EyeLeds&) = delete;

  bool red() const { return red_; }
  bool blue() const { return blue_; }

 private:
  void Update(Cycles time);

  BoardSide board_;
  Pin red_pin_, blue_pin_;
  bool red_ = false, blue_ = false;
  Pins::WatchId red_watch_, blue_watch_;
};

}  // namespace sim
