// The leader board's system: its seven services with their queues, the owners of the
// software timers, and the event checkers.
#include "ES_Tables.h"

#include "ES_ServiceHeaders.h"

namespace {
// Queue blocks: slot 0 holds the queue header, so capacity is slots - 1.
ES_Event_t Queue0[3];
ES_Event_t Queue1[4];
ES_Event_t Queue2[4];
ES_Event_t Queue3[4];
ES_Event_t Queue4[4];
ES_Event_t Queue5[4];
ES_Event_t Queue6[4];

template <uint8_t N>
constexpr ES_QueueDesc_t QueueOf(ES_Event_t (&block)[N]) {
  return ES_QueueDesc_t{block, N};
}
}  // namespace

const ES_ServDesc_t ServDescList[ES_NUM_SERVICES] = {
    {InitLeaderService, RunLeaderService},
    {InitBeaconService, RunBeaconService},
    {InitSPIQueryLeaderService, RunSPIQueryLeaderService},
    {InitTestHarnessService, RunTestHarnessService},
    {InitServoService, RunServoService},
    {InitDunkButton, RunDunkButton},
    {InitLoadButton, RunLoadButton},
};

const ES_QueueDesc_t EventQueues[ES_NUM_SERVICES] = {
    QueueOf(Queue0), QueueOf(Queue1), QueueOf(Queue2), QueueOf(Queue3),
    QueueOf(Queue4), QueueOf(Queue5), QueueOf(Queue6),
};

const pPostFunc Timer2PostFunc[ES_NUM_TIMERS] = {
    PostTestHarnessService,     // 0: test harness
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    PostLoadButton,             // 10: load button debounce
    PostDunkButton,             // 11: dunk button debounce
    PostLeaderService,          // 12: game clock
    PostLeaderService,          // 13: dunk hold
    PostBeaconService,          // 14: beacon absence check
    PostSPIQueryLeaderService,  // 15: follower query
};

const pCheckFunc ES_EventList[] = {Check4Keystroke, CheckLoadButtonPress, CheckDunkButtonPress};
const uint8_t ES_EventListSize = sizeof(ES_EventList) / sizeof(ES_EventList[0]);
