// The leader board's system: its seven services with their queues, the owners of the
// software timers, and the event checkers.
#include "ES_Tables.h"

#include "ES_ServiceHeaders.h"
#include "pic32/console.h"

namespace {
// Queue blocks: slot 0 holds the queue header, so capacity is slots - 1. Each queue holds
// the most events that can be posted to it before its service runs again. The checkers
// run only when every queue is empty, so one wait of a service sees at most one event
// that a checker started (a key, or a button edge and what its service posts); the rest
// come from timers (at most one timeout per timer, as a timer restarts only when its
// timeout is handled), the two interrupts that post, and other services.
//
// LeaderService, the lowest priority, waits for everything above it; over a wait of
// less than 100 ms (the run functions are short: none waits for the console) it can
// receive: ES_INIT (at start-up) 1, the game clock 1, the dunk hold 1, the beacon's
// reports 3 (an alignment, a loss at the one 100 ms check, the next alignment), one mode
// button 1, HW_TARGETREACHED 3 (the answers to the one 100 ms query, to a key's command
// and to the leader's own last command). 10 in all.
ES_Event_t Queue0[11];
// BeaconService: the newest window 1 (the capture handler hands over one at a time)
// and the early look after a restart 1 (a buffer of its own), the absence check 1, the
// leader's request to measure again 1, and a pause of capture or the timeout that ends
// it 1 (the pause is posted only while capturing, the timer started only on the pause
// and stopped by the check that resumes instead). ES_INIT comes before the check clock
// runs.
ES_Event_t Queue1[6];
// SPIQueryLeaderService: ES_INIT, then its query timer: 1 at a time.
ES_Event_t Queue2[4];
// TestHarnessService: its cycle timer 1, and a key or a button press 1.
ES_Event_t Queue3[4];
// ServoService: the three toggles of key 'q' (it runs before the harness and the leader,
// so their earlier events and the key's copy are gone by then).
ES_Event_t Queue4[4];
// The button services: the debounce timer 1, and their checker's edge 1.
ES_Event_t Queue5[4];
ES_Event_t Queue6[4];

// The most console text the game prints at once (every event queued above handled back
// to back, faster than the line carries 11.6 bytes a millisecond), lines with their
// "\r\n": the leader's wait of 10, the game clock's last expiry 144 ("NEED TO ADD 0x09
// ..." 86, "WILL NOW IGNORE ..." 58), the beacon's reports 112 ("sending HW_BEACON
// event to follower" 37, "send HW_MISALIGNED event to follower" 38, 37 again), the mode
// button 38 ("sending GAME_START event to follower"), three targets reached 84
// ("received HW TARGET REACHED" 28); the beacon service's absence line 35 and its
// colour 6 ("BLUE"); the harness's button press 40 and a key's line 26 ("sent dunk
// complete event"). No flood of repeats may cost one of them its line.
constexpr uint32_t kGameLinesAtOnce = 144 + 112 + 38 + 84 + 35 + 6 + 40 + 26;
static_assert(kGameLinesAtOnce <= pic32::console::kBurstRoom, "the console takes the game's lines under any flood");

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
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    PostBeaconService,          // 9: beacon capture resumed after a pause
    PostLoadButton,             // 10: load button debounce
    PostDunkButton,             // 11: dunk button debounce
    PostLeaderService,          // 12: game clock
    PostLeaderService,          // 13: dunk hold
    PostBeaconService,          // 14: beacon absence check
    PostSPIQueryLeaderService,  // 15: follower query
};

const pCheckFunc ES_EventList[] = {Check4Keystroke, CheckLoadButtonPress, CheckDunkButtonPress};
const uint8_t ES_EventListSize = sizeof(ES_EventList) / sizeof(ES_EventList[0]);
