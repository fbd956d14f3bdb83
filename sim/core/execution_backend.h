// What runs the firmware on the chip: the host runner (a host image on a fiber) or the
// emulator (the image for the chip, instruction by instruction). The board drives
// either through this interface; the chip, its peripherals and the devices are the same.
#pragma once

#include "sim/core/scheduler.h"

namespace sim {

class ExecutionBackend {
 public:
  virtual ~ExecutionBackend() = default;
  // Runs the firmware until virtual time `until` (or just past it).
  virtual void RunUntil(Cycles until) = 0;
  // Power-ons and processor resets so far, the first power-on included.
  virtual int boots() const = 0;
};

}  // namespace sim
