// Event checkers: polled by the run loop in a pass where no service has work.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// A checker returns true when it found an event (and posted it).
typedef bool (*pCheckFunc)(void);

// Polls ES_EventList in order and stops at the first checker that reports; true then.
bool ES_CheckUserEvents(void);
