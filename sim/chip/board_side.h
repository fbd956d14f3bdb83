// What the chip offers a board device: its pads, virtual time (with the scheduler for
// the device's own events), the clock rates and the trace it reports to.
#pragma once

#include "sim/core/clock_tree.h"
#include "sim/core/scheduler.h"
#include "sim/core/trace_log.h"
#include "sim/peripherals/pins.h"

namespace sim {

struct BoardSide {
  Pins& pins;
  Scheduler& scheduler;
  const ClockTree& clocks;
  TraceLog& trace;

  Cycles now() const { return scheduler.now(); }
};

}  // namespace sim
