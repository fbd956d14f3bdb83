// The tables a system is assembled from. The framework reaches them only through these
// declarations; one tables source defines them all (the product's, or a test's own).
#pragma once

#include <stdint.h>

#include "ES_CheckEvents.h"
#include "ES_Framework.h"
#include "ES_Timers.h"

// Index = priority; a missing function or queue block makes ES_Initialize fail.
extern const ES_ServDesc_t ServDescList[ES_NUM_SERVICES];
extern const ES_QueueDesc_t EventQueues[ES_NUM_SERVICES];
// Owner of each timer; null for a timer that cannot be set.
extern const pPostFunc Timer2PostFunc[ES_NUM_TIMERS];
// The checkers, polled in order.
extern const pCheckFunc ES_EventList[];
extern const uint8_t ES_EventListSize;
