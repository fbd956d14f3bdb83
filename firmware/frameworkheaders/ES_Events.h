// The event record, copied by value into and out of the queues.
#pragma once

#include <stdint.h>

#include "ES_Configure.h"

struct ES_Event_t {
  ES_EventType_t EventType;
  uint16_t EventParam;  // meaning depends on EventType
};
