#include "ES_Timers.h"

#include "ES_LookupTables.h"
#include "ES_Port.h"
#include "ES_Tables.h"

namespace {

// A running timer is kept as the processed time at which it expires, so that a tick
// costs one comparison with the nearest of those times rather than a decrement of each
// running timer; only the tick that reaches it visits the running timers.
Timer_t TMR_TimerArray[ES_NUM_TIMERS];  // the count last set; the ticks left while stopped; 0 when idle
Tflag_t TMR_ActiveFlags;                // bit n: timer n running
// Bit n: timer n expired while its owner's queue was full; its timeout is posted again
// on every pass of the run loop until the queue takes it (a new start cancels it).
Tflag_t TMR_UndeliveredFlags;
uint32_t DueAt[ES_NUM_TIMERS];  // running timer n expires when TicksProcessed reaches DueAt[n]
// While a timer runs: no later than the nearest DueAt of the running timers, and after
// TicksProcessed (a timer stopped or restarted later leaves it early, and the visit at
// it finds nothing due).
uint32_t NextDue;

// Ticks worked off so far: the time the timers have seen, behind the free-running
// count by the ticks still pending. 32 bits, so that differences of it hold over a
// loop kept away for seconds.
uint32_t TicksProcessed;

bool CanBeSet(uint8_t Num, Timer_t NewTime) {
  return Num < ES_NUM_TIMERS && Timer2PostFunc[Num] != nullptr && NewTime != 0;
}

Tflag_t Bit(uint8_t timer) { return static_cast<Tflag_t>(1u << timer); }  // BitNum2SetMask[timer]
Tflag_t Without(Tflag_t flags, uint8_t timer) { return static_cast<Tflag_t>(flags & ~Bit(timer)); }
Tflag_t With(Tflag_t flags, uint8_t timer) { return static_cast<Tflag_t>(flags | Bit(timer)); }

bool PostTimeout(uint8_t timer) { return Timer2PostFunc[timer](ES_Event_t{ES_TIMEOUT, timer}); }

// Timer n runs from now for `ticks` (1 to 65535).
void Run(uint8_t timer, Timer_t ticks) {
  const uint32_t due = TicksProcessed + ticks;
  DueAt[timer] = due;
  if (TMR_ActiveFlags == 0 || ticks < NextDue - TicksProcessed) NextDue = due;
  TMR_ActiveFlags = With(TMR_ActiveFlags, timer);
}

// The timeouts of the timers that expired in one tick, from the highest number down.
[[gnu::noinline]] void Expire(Tflag_t expired) {
  do {
    const uint8_t timer = ES_GetMSBitSet(expired);
    expired = Without(expired, timer);
    TMR_TimerArray[timer] = 0;
    if (!PostTimeout(timer)) TMR_UndeliveredFlags = With(TMR_UndeliveredFlags, timer);
    TMR_ActiveFlags = Without(TMR_ActiveFlags, timer);
  } while (expired != 0);
}

// Unrolls the visit's loop over the sixteen timers (clang; GCC, which builds it only
// for the host, knows no such pragma).
#if defined(__clang__)
#define ES_UNROLL_TIMERS _Pragma("clang loop unroll(full)")
#else
#define ES_UNROLL_TIMERS
#endif

// The tick that reaches NextDue: every running timer visited from 15 down, those due
// now expire (their timeouts posted in that order, once the visit is done: posting
// changes no timer), and the nearest due time of the others is the next visit. The
// visit is unrolled: each timer's running bit is tested where it reaches bit 31 of
// NeedsProcessing, and a timer not running costs that test. A timer's ticks left are
// counted from the next tick, so that a timer due now, and only such a one, has a
// negative count (-1; the others 0 to 65534).
[[gnu::noinline]] void VisitRunning(uint32_t now) {
  uint32_t NeedsProcessing = static_cast<uint32_t>(TMR_ActiveFlags) << 16;
  const uint32_t after = now + 1;
  Tflag_t expired = 0;
  uint32_t nearest = UINT32_MAX;  // ticks after the next one
  // The array's address in one register for the whole visit: clang would rebuild it
  // (two instructions) at every timer.
  const uint32_t* due = DueAt;
  __asm__("" : "+r"(due));
  ES_UNROLL_TIMERS
  for (int k = 0; k < ES_NUM_TIMERS; ++k) {
    const uint8_t NextTimer2Process = static_cast<uint8_t>(ES_NUM_TIMERS - 1 - k);
    if (static_cast<int32_t>(NeedsProcessing) < 0) {
      const uint32_t left = due[NextTimer2Process] - after;
      if (__builtin_expect(static_cast<int32_t>(left) < 0, 0)) {
        expired = With(expired, NextTimer2Process);
      } else if (left < nearest) {
        nearest = left;
      }
    }
    NeedsProcessing <<= 1;
  }
  NextDue = after + nearest;  // meaningless when none runs any more
  if (expired != 0) Expire(expired);
}

}  // namespace

void ES_Timer_Init(TimerRate_t Rate) { _HW_Timer_Init(Rate); }

ES_TimerReturn_t ES_Timer_InitTimer(uint8_t Num, Timer_t NewTime) {
  if (!CanBeSet(Num, NewTime)) return ES_Timer_ERR;
  TMR_TimerArray[Num] = NewTime;
  Run(Num, NewTime);
  TMR_UndeliveredFlags = Without(TMR_UndeliveredFlags, Num);  // the earlier run produces no event
  return ES_Timer_OK;
}

ES_TimerReturn_t ES_Timer_SetTimer(uint8_t Num, Timer_t NewTime) {
  if (!CanBeSet(Num, NewTime)) return ES_Timer_ERR;
  TMR_TimerArray[Num] = NewTime;
  if ((TMR_ActiveFlags & Bit(Num)) != 0) Run(Num, NewTime);
  return ES_Timer_OK;
}

ES_TimerReturn_t ES_Timer_StartTimer(uint8_t Num) {
  if (Num >= ES_NUM_TIMERS || TMR_TimerArray[Num] == 0) return ES_Timer_ERR;
  if ((TMR_ActiveFlags & Bit(Num)) == 0) Run(Num, TMR_TimerArray[Num]);
  return ES_Timer_OK;
}

ES_TimerReturn_t ES_Timer_StopTimer(uint8_t Num) {
  if (Num >= ES_NUM_TIMERS) return ES_Timer_ERR;
  if ((TMR_ActiveFlags & Bit(Num)) != 0) {
    TMR_TimerArray[Num] = static_cast<Timer_t>(DueAt[Num] - TicksProcessed);  // 1 to 65535
    TMR_ActiveFlags = Without(TMR_ActiveFlags, Num);
  }
  TMR_UndeliveredFlags = Without(TMR_UndeliveredFlags, Num);
  return ES_Timer_OK;
}

uint32_t ES_Timer_GetProcessedTime(void) { return TicksProcessed; }

void ES_Timer_Tick_Resp(void) {
  const uint32_t now = TicksProcessed + 1;
  TicksProcessed = now;
  if (now == NextDue && TMR_ActiveFlags != 0) VisitRunning(now);
}

void ES_Timer_RetryUndelivered(void) {
  Tflag_t left = TMR_UndeliveredFlags;
  while (left != 0) {
    const uint8_t timer = ES_GetMSBitSet(left);
    if (PostTimeout(timer)) TMR_UndeliveredFlags = Without(TMR_UndeliveredFlags, timer);
    left = Without(left, timer);
  }
}

Tflag_t ES_Timer_GetUndelivered(void) { return TMR_UndeliveredFlags; }
