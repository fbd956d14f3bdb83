// A test system for the board's main: seven quiet services (each posts its ES_INIT and
// handles every event with ES_NO_EVENT), no timers in use and one idle checker, with
// one fault chosen at build time (STARTUP_SYSTEM) to make the start-up end each way.
#include "ES_Port.h"
#include "ES_Tables.h"
#include "pic32/image.h"
#include "pic32/port.h"
#include "probe.h"
#include "terminal.h"

namespace {

enum System { kRunning, kNullRun, kInitFails, kRunFails };
constexpr System kSystem = STARTUP_SYSTEM;

constexpr uint8_t kFaultyService = 3;

template <uint8_t N>
bool InitQuiet(uint8_t Priority) {
  if (kSystem == kInitFails && N == kFaultyService) return false;
  return ES_PostToService(Priority, ES_Event_t{ES_INIT, 0});
}

template <uint8_t N>
ES_Event_t RunQuiet(ES_Event_t) {
  // ES_ERROR, not ES_NO_EVENT, stops the loop.
  if (kSystem == kRunFails && N == kFaultyService) return ES_Event_t{ES_ERROR, 0};
  return ES_Event_t{ES_NO_EVENT, 0};
}

bool NothingToCheck() { return false; }

ES_Event_t Queue0[3];
ES_Event_t Queue1[4];
ES_Event_t Queue2[4];
ES_Event_t Queue3[4];
ES_Event_t Queue4[4];
ES_Event_t Queue5[4];
ES_Event_t Queue6[4];

constexpr pic32::InterruptBinding kInterruptMap[] = {{0, 3, _HW_SysTickIntHandler},
                                                     {kTerminalVector, kTerminalTxPriority, Terminal_TxHandler}};

}  // namespace

PIC32_INTERRUPT_MAP(kInterruptMap);

const ES_ServDesc_t ServDescList[ES_NUM_SERVICES] = {
    {InitQuiet<0>, RunQuiet<0>},
    {InitQuiet<1>, RunQuiet<1>},
    {InitQuiet<2>, RunQuiet<2>},
    {InitQuiet<3>, kSystem == kNullRun ? nullptr : RunQuiet<3>},
    {InitQuiet<4>, RunQuiet<4>},
    {InitQuiet<5>, RunQuiet<5>},
    {InitQuiet<6>, RunQuiet<6>},
};

const ES_QueueDesc_t EventQueues[ES_NUM_SERVICES] = {
    {Queue0, 3}, {Queue1, 4}, {Queue2, 4}, {Queue3, 4}, {Queue4, 4}, {Queue5, 4}, {Queue6, 4},
};

const pPostFunc Timer2PostFunc[ES_NUM_TIMERS] = {};

const pCheckFunc ES_EventList[] = {NothingToCheck};
const uint8_t ES_EventListSize = sizeof(ES_EventList) / sizeof(ES_EventList[0]);

// The free-running tick count, for the test to see that the tick outlives a halt.
extern "C" FW_PROBE uint16_t fw_tick_count() { return _HW_GetTickCount(); }
