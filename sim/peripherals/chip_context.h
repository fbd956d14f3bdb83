// What a peripheral model is given: the chip's time, bus, interrupt controller,
// clocks, log, and the processor's reset line.
#pragma once

#include <functional>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/interrupt_controller.h"
#include "sim/core/scheduler.h"
#include "sim/core/trace_log.h"

namespace sim {

struct ChipContext {
  Scheduler& scheduler;
  Bus& bus;
  InterruptController& interrupts;
  const ClockTree& clocks;
  TraceLog& log;
  std::function<void(const char* cause)> reset_processor;
};

}  // namespace sim
