// A push-button on a board pin: it holds the pin at its released level and drives the
// pressed level while pressed (the board's resistor defines the released level; the
// chip's pull-ups stay off). Contact bounce, when asked for, toggles the pin at random
// moments within the bounce time after each press and release.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "sim/chip/board_side.h"
#include "sim/peripherals/pin.h"

namespace sim {

class PushButton {
 public:
  struct Config {
    std::string name;         // "dunk", "load": the trace's name
    Pin pin;
    bool pressed_level = true;
  };

  PushButton(const BoardSide& board, Config config, uint64_t seed = 1);
  ~PushButton();
  PushButton(const PushButton&) = delete;
  PushButton& operator=(const PushButton&) = delete;

  // From now on, with `bounce_ns` of contact bounce (0: a clean edge).
  void Press(uint64_t bounce_ns = 0) { Change(true, bounce_ns); }
  void Release(uint64_t bounce_ns = 0) { Change(false, bounce_ns); }
  // Pressed now, released `hold_ns` later.
  void PressFor(uint64_t hold_ns, uint64_t bounce_ns = 0);

  bool pressed() const { return pressed_; }
  const Config& config() const { return config_; }

 private:
  void Change(bool pressed, uint64_t bounce_ns);
  void Apply(bool level);
  void OnBounce();
  void OnRelease();

  BoardSide board_;
  Config config_;
  bool pressed_ = false;
  std::mt19937_64 random_;
  TimedEvent bounce_event_;
  TimedEvent release_event_;
  Cycles bounce_end_ = 0;
  bool bounce_level_ = false;
  uint64_t release_bounce_ns_ = 0;
};

}  // namespace sim
