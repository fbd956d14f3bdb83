// Keystroke test harness: each key typed on the console sends a command byte to the
// follower, flicks the servos or sets the eye colour; accepted button presses are
// reported on the console.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

bool InitTestHarnessService(uint8_t Priority);
bool PostTestHarnessService(ES_Event_t ThisEvent);
ES_Event_t RunTestHarnessService(ES_Event_t ThisEvent);
