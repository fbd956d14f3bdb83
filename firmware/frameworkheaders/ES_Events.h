// The event record, copied by value into and out of the queues.
#pragma once

#include <stdint.h>

#include "ES_Configure.h"

// Word-aligned, so that a queue slot is copied with one load or store.
struct alignas(4) ES_Event_t {
  ES_EventType_t EventType;
  uint16_t EventParam;  // meaning depends on EventType
};
