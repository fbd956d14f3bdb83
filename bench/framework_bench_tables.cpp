// The system the framework benchmarks run: service 6 has a 255-slot queue and stops
// ES_Run after each event it handles; every timer has an owner that accepts everything.
#include "ES_Tables.h"

namespace {
ES_Event_t Queue[ES_NUM_SERVICES - 1][2];
ES_Event_t BigQueue[255];

bool InitQuietly(uint8_t) { return true; }
ES_Event_t Ignore(ES_Event_t) { return ES_Event_t{ES_NO_EVENT, 0}; }
// A result other than ES_NO_EVENT makes ES_Run return after this one dispatch.
ES_Event_t HandleAndStop(ES_Event_t) { return ES_Event_t{ES_ERROR, 0}; }
bool Accept(ES_Event_t) { return true; }
bool NothingToReport() { return false; }
}  // namespace

const ES_ServDesc_t ServDescList[ES_NUM_SERVICES] = {
    {InitQuietly, Ignore}, {InitQuietly, Ignore}, {InitQuietly, Ignore},       {InitQuietly, Ignore},
    {InitQuietly, Ignore}, {InitQuietly, Ignore}, {InitQuietly, HandleAndStop},
};

const ES_QueueDesc_t EventQueues[ES_NUM_SERVICES] = {
    {Queue[0], 2}, {Queue[1], 2}, {Queue[2], 2}, {Queue[3], 2}, {Queue[4], 2}, {Queue[5], 2}, {BigQueue, 255},
};

const pPostFunc Timer2PostFunc[ES_NUM_TIMERS] = {Accept, Accept, Accept, Accept, Accept, Accept, Accept, Accept,
                                                 Accept, Accept, Accept, Accept, Accept, Accept, Accept, Accept};

const pCheckFunc ES_EventList[] = {NothingToReport};
const uint8_t ES_EventListSize = 1;

// The console driver is not part of these benchmarks.
void Terminal_HWInit(void) {}
