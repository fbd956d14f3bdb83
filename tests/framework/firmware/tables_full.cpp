// A complete system of test services, with the product's queue sizes and timer owners;
// timers 5 to 9 belong to the witness.
#include "ES_Tables.h"
#include "test_services.h"

namespace {
// A block of n slots holds n - 1 events, so service 0 can hold two and each other service three.
// The sizes in EventQueues repeat these array lengths and must change with them.
ES_Event_t Queue0[3];
ES_Event_t Queue1[4];
ES_Event_t Queue2[4];
ES_Event_t Queue3[4];
ES_Event_t Queue4[4];
ES_Event_t Queue5[4];
ES_Event_t Queue6[4];
}  // namespace

const ES_ServDesc_t ServDescList[ES_NUM_SERVICES] = {
    {InitService<0>, RunService<0>}, {InitService<1>, RunService<1>}, {InitService<2>, RunService<2>},
    {InitService<3>, RunService<3>}, {InitService<4>, RunService<4>}, {InitService<5>, RunService<5>},
    {InitService<6>, RunService<6>},
};

const ES_QueueDesc_t EventQueues[ES_NUM_SERVICES] = {
    {Queue0, 3}, {Queue1, 4}, {Queue2, 4}, {Queue3, 4}, {Queue4, 4}, {Queue5, 4}, {Queue6, 4},
};

// Indexed by timer number: timer 0 posts to service 3, while timers 12 and 13 both post to service
// 0. Timers 1 to 4 have no post function.
const pPostFunc Timer2PostFunc[ES_NUM_TIMERS] = {
    PostService<3>, nullptr,        nullptr,        nullptr,        nullptr,        PostWitness,
    PostWitness,    PostWitness,    PostWitness,    PostWitness,    PostService<6>, PostService<5>,
    PostService<0>, PostService<0>, PostService<1>, PostService<2>,
};

const pCheckFunc ES_EventList[] = {Checker<0>, Checker<1>, Checker<2>};
const uint8_t ES_EventListSize = sizeof(ES_EventList) / sizeof(ES_EventList[0]);
