// What a peripheral model is given: the chip's time, bus, interrupt controller,
// clocks and log.
#pragma once

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/interrupt_controller.h"
#include "sim/core/scheduler.h"
#include "sim/core/trace_log.h"

namespace sim {

class Chip;

struct ChipContext {
  Chip& chip;
  Scheduler& scheduler;
  Bus& bus;
  InterruptController& interrupts;
  const ClockTree& clocks;
  TraceLog& log;
};

}  // namespace sim
