// The PIC32MX170F256B: the processor (sim/core) with every peripheral model on its bus,
// and the side that board devices see: the pads, time and the trace.
#pragma once

#include "sim/core/processor.h"
#include "sim/chip/board_side.h"
#include "sim/peripherals/peripherals.h"

namespace sim {

class Chip final : public Processor {
 public:
  explicit Chip(const ClockTree& clocks, AccessCosts costs = {});

  Peripherals& peripherals() { return peripherals_; }
  BoardSide board_side() { return {peripherals_.pins(), scheduler(), clocks(), log()}; }

 private:
  Peripherals peripherals_;
};

}  // namespace sim
