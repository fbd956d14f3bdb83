// Build-time configuration of the event framework: every event type of this system
// with its value, and the number of services in the service table.
#pragma once

#include <stdint.h>

// Framework types first (ES_), then the application's (EV_, HW_). The value is part of
// the event record, so the numbering is fixed.
enum ES_EventType_t : uint8_t {
  ES_NO_EVENT = 0,            // no event: what run functions return, what an empty queue yields
  ES_ERROR = 1,               // reserved
  ES_INIT = 2,                // first event of every service, posted by its init function
  ES_TIMEOUT = 3,             // param: timer number 0..15
  ES_SHORT_TIMEOUT = 4,       // reserved
  ES_ENTRY = 5,               // reserved
  ES_ENTRY_HISTORY = 6,       // reserved
  ES_EXIT = 7,                // reserved
  ES_RESPONSE_RECEIVED = 8,   // reserved
  EV_NEW_KEY = 9,             // param: character code read from the console
  HW_RISINGENCODER = 10,
  HW_RISINGENCODER2 = 11,
  HW_BEACON = 12,
  HW_DUNKMODE = 13,
  HW_LOADMODE = 14,
  HW_TARGETREACHED = 15,
  HW_DUNKCOMPLETE = 16,
  HW_ALIGNED = 17,            // param: median beacon period in microseconds (0xFFFF: longer)
  HW_MISALIGNED = 18,         // param: 0
  HW_TOGGLE_SERVO = 19,       // param: servo selector 1, 2 or 4
  HW_BUTTONDOWN = 20,         // param: 1 dunk button, 0 load button
  HW_BUTTONUP = 21,           // param: as HW_BUTTONDOWN
  HW_BUTTONPRESS = 22,        // param: 1 dunk button, 0 load button
  HW_REMEASURE_BEACON = 23,   // to the beacon service: forget the alignment, measure afresh
  HW_SET_SERVO = 24,          // param: servo number in bits 0-7, position (0 or 1) in bit 8
  HW_BEACON_WINDOW = 25,      // to the beacon service: a window handed over (param 1: the early look)
  HW_CAPTURE_PAUSED = 26,     // to the beacon service: too many edges in a tick, capture is off
};

// Services 0..6; the index is the priority, the highest runs first. The ready mask is
// 16 bits wide, so this may not exceed 16.
constexpr uint8_t ES_NUM_SERVICES = 7;
static_assert(ES_NUM_SERVICES <= 16, "one ready bit per service");
