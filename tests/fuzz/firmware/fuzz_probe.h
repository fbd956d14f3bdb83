// What the firmware fuzz target's probe image records inside the firmware and the
// target reads back: shared by both sides, fixed-width types only.
#pragma once

#include <stdint.h>

namespace fuzzprobe {

enum Breach : uint32_t {
  kNone = 0,
  kLeaderTransition,  // the leader's state changed along no row of its table
  kReadyBitMissing,   // a service held an event without its Ready bit (from: the service)
};

struct Record {
  uint32_t breach;        // the first breach seen (kNone: none)
  uint32_t from, to;      // kLeaderTransition: the states before and after; kReadyBitMissing: the service
  uint32_t event_type;    // kLeaderTransition: the event
  uint32_t event_param;
  uint32_t in_tick_handler;  // nesting depth: the tick handler is running
  uint32_t in_tick_work;     // the main loop has taken a tick and not yet worked it off
  uint32_t ticks_worked;     // ES_Timer_Tick_Resp calls so far
};

}  // namespace fuzzprobe
