// What the framework test firmwares record and the tests read back: shared by both
// sides, so it uses only fixed-width types.
#pragma once

#include <stdint.h>

namespace fwtest {

// Selected by the test (probe fw_scenario) before the firmware first runs.
enum Scenario : uint32_t {
  kPlain = 0,
  kDispatchOrder,
  kPosting,
  kInitPostsHigher,
  kFailedRun,
  kFailedInit,
  kCheckers,
  kTimerRefusals,
  kTimerRestart,
  kTimerSameTick,
  kTimerStopStart,
  kTimerSetTimer,
  kTimer1000,
  kTimeWrap,
  kRateOff,
  kLateTick,
  kTickArithmetic,
  kBacklog,
  kLongStall,
  kKeptPosts,
  kHandlerPosts,
  kCriticalNesting,
  kPreemptedTick,
  kTimerFullQueue,
  kTimerNearestMoved,
};

enum Kind : uint8_t {
  kInitCall = 1,  // an init function ran (who = service)
  kRunCall,       // a run function ran (who = service)
  kWitness,       // a witness timer's post function ran (who = timer number)
  kCheckCall,     // a checker ran (who = checker, result = what it returned)
};

struct LogEntry {
  uint8_t kind;
  uint8_t who;
  uint8_t type;    // event type
  uint8_t result;  // checkers: what they returned
  uint16_t param;  // event parameter
  uint16_t time;   // ES_Timer_GetTime() when logged
  uint32_t count;  // core-timer Count when logged
};

constexpr uint32_t kLogCapacity = 512;

// The tick handler as seen from around it.
struct TickRecord {
  uint32_t count_at_entry;
  uint32_t compare_at_entry;
  uint32_t compare_after;
  uint32_t time_after;     // ES_Timer_GetTime() after the handler
  uint32_t pending_after;  // pending ticks after the handler
};

constexpr uint32_t kTickRecordCapacity = 8;

// One direct call of the tick handler with Count a set distance past Compare.
struct TickCase {
  uint32_t delta;  // set by the test
  uint32_t compare_before;
  uint32_t compare_after;
  uint32_t count_after;  // Count right after the handler returned
  uint32_t ticks;
};

constexpr uint32_t kTickCaseCapacity = 16;
constexpr uint32_t kResultCapacity = 32;

// Timers whose owner is the witness post function, which only logs.
constexpr uint8_t kFirstWitnessTimer = 5;
constexpr uint8_t kLastWitnessTimer = 9;

}  // namespace fwtest
