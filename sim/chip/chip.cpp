/*
 * Joins the processor with its peripheral models: they can reset it, and its bus-reset hook resets
 * them.
 */
#include "sim/chip/chip.h"

namespace sim {

Chip::Chip(const ClockTree& clocks, AccessCosts costs)
    : Processor(clocks, costs),
      peripherals_(ChipContext{scheduler(), bus(), interrupts(), this->clocks(), log(),
                               [this](const char* cause) { Reset("%s", cause); }}) {
  set_bus_reset([this] { peripherals_.Reset(); });
}

}  // namespace sim
