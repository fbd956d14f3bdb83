// The production firmware with probes for the firmware fuzz target. The framework's run
// loop is compiled into this file, so that its Ready mask (private to it) can be read;
// the tick handler, the tick work, posting and the leader's run function are wrapped at
// link time (-Wl,--wrap), so that the invariants are checked where they must hold.
// Nothing in the production sources changes.
#include "ES_Framework.cpp"  // NOLINT: the run loop itself, for its Ready mask

#include "ES_Port.h"
#include "ES_Tables.h"
#include "LeaderService.h"
#include "fuzz_probe.h"
#include "probe.h"

namespace {

// Whether `event` moves the leader from `from` to `to` along a row of its table (a state
// that stays is always allowed: the table ignores what it does not name).
bool LeaderMayMove(uint32_t from, uint32_t to, ES_Event_t event) {
  if (from == to) return true;
  const bool mode = event.EventType == HW_LOADMODE || event.EventType == HW_DUNKMODE;
  const bool game_clock = event.EventType == ES_TIMEOUT && event.EventParam == 12;
  switch (from) {
    case InitPState: return (to == GameIdle && event.EventType == ES_INIT) || (to == GameStart && mode);
    case GameIdle: return to == GameStart && mode;
    case GameStart: return (to == Loading && event.EventType == HW_BEACON) || (to == GameEnd && game_clock);
    case Loading: return (to == Dunking && event.EventType == HW_DUNKMODE) || (to == GameEnd && game_clock);
    case Dunking: return to == GameEnd && game_clock;
    default: return false;
  }
}

}  // namespace

extern "C" {
FW_PROBE uint32_t fw_fuzz_queued(uint32_t service);
}

namespace {

// Outside every critical section, a service that holds an event has its Ready bit: every
// post and removal changes both inside one. Checked after every post, at every tick and
// at every dispatch to the leader.
void CheckReady(void);

}  // namespace

extern "C" {

FW_PROBE fuzzprobe::Record fw_fuzz_record;

FW_PROBE uint32_t fw_fuzz_ready(void) { return Ready; }
// Events queued for service `service` now.
FW_PROBE uint32_t fw_fuzz_queued(uint32_t service) {
  ES_Queue_t header;
  __builtin_memcpy(&header, EventQueues[service].pMem, sizeof header);
  return header.NumEntries;
}
FW_PROBE uint32_t fw_fuzz_leader_state(void) { return GetLeaderState(); }
FW_PROBE uint32_t fw_fuzz_tick_count(void) { return _HW_GetTickCount(); }
FW_PROBE uint32_t fw_fuzz_pending_ticks(void) { return _HW_GetPendingTicks(); }

// The wrapped functions (C++ names, as the linker sees them).
void __real__Z21_HW_SysTickIntHandlerv(void);
bool __real__Z12_HW_TakeTickv(void);
void __real__Z18ES_Timer_Tick_Respv(void);
ES_Event_t __real__Z16RunLeaderService10ES_Event_t(ES_Event_t event);
bool __real__Z16ES_PostToServiceh10ES_Event_t(uint8_t service, ES_Event_t event);

// A post leaves its queue and Ready bit as one step, so right after one (made anywhere:
// a service, a handler, the timers) every queue agrees with its bit.
bool __wrap__Z16ES_PostToServiceh10ES_Event_t(uint8_t service, ES_Event_t event) {
  const bool queued = __real__Z16ES_PostToServiceh10ES_Event_t(service, event);
  CheckReady();
  return queued;
}

void __wrap__Z21_HW_SysTickIntHandlerv(void) {
  CheckReady();
  ++fw_fuzz_record.in_tick_handler;
  __real__Z21_HW_SysTickIntHandlerv();
  --fw_fuzz_record.in_tick_handler;
}

// From the loop taking a tick to the end of its tick response, the tick is neither
// pending nor worked off yet.
bool __wrap__Z12_HW_TakeTickv(void) {
  const bool taken = __real__Z12_HW_TakeTickv();
  if (taken) fw_fuzz_record.in_tick_work = 1;
  return taken;
}

void __wrap__Z18ES_Timer_Tick_Respv(void) {
  ++fw_fuzz_record.ticks_worked;
  __real__Z18ES_Timer_Tick_Respv();
  fw_fuzz_record.in_tick_work = 0;
}

ES_Event_t __wrap__Z16RunLeaderService10ES_Event_t(ES_Event_t event) {
  CheckReady();
  const uint32_t from = GetLeaderState();
  const ES_Event_t result = __real__Z16RunLeaderService10ES_Event_t(event);
  const uint32_t to = GetLeaderState();
  if (!LeaderMayMove(from, to, event) && fw_fuzz_record.breach == 0) {
    fw_fuzz_record = {fuzzprobe::kLeaderTransition, from, to, event.EventType, event.EventParam,
                      fw_fuzz_record.in_tick_handler, fw_fuzz_record.in_tick_work, fw_fuzz_record.ticks_worked};
  }
  return result;
}

}  // extern "C"

namespace {

void CheckReady(void) {
  for (uint32_t service = 0; service < ES_NUM_SERVICES; ++service) {
    if (fw_fuzz_queued(service) != 0 && (fw_fuzz_ready() & (1u << service)) == 0 && fw_fuzz_record.breach == 0) {
      fw_fuzz_record.breach = fuzzprobe::kReadyBitMissing;
      fw_fuzz_record.from = service;
    }
  }
}

}  // namespace
