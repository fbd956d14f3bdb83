#include "ES_Timers.h"

#include "ES_LookupTables.h"
#include "ES_Port.h"
#include "ES_Tables.h"

namespace {

Timer_t TMR_TimerArray[ES_NUM_TIMERS];  // remaining ticks; 0 when idle
Tflag_t TMR_ActiveFlags;                // bit n: timer n running
// Bit n: timer n expired while its owner's queue was full; its timeout is posted again
// on every pass of the run loop until the queue takes it (a new start cancels it).
Tflag_t TMR_UndeliveredFlags;

// Ticks worked off so far: the time the timers have seen, behind the free-running
// count by the ticks still pending. 32 bits, so that differences of it hold over a
// loop kept away for seconds.
uint32_t TicksProcessed;

// Working state of one tick response, kept off the stack.
Tflag_t NeedsProcessing;
uint8_t NextTimer2Process;
ES_Event_t NewEvent;

bool CanBeSet(uint8_t Num, Timer_t NewTime) {
  return Num < ES_NUM_TIMERS && Timer2PostFunc[Num] != nullptr && NewTime != 0;
}

Tflag_t Without(Tflag_t flags, uint8_t timer) { return static_cast<Tflag_t>(flags & ~BitNum2SetMask[timer]); }
Tflag_t With(Tflag_t flags, uint8_t timer) { return static_cast<Tflag_t>(flags | BitNum2SetMask[timer]); }

bool PostTimeout(uint8_t timer) {
  NewEvent = ES_Event_t{ES_TIMEOUT, timer};
  return Timer2PostFunc[timer](NewEvent);
}

}  // namespace

void ES_Timer_Init(TimerRate_t Rate) { _HW_Timer_Init(Rate); }

ES_TimerReturn_t ES_Timer_InitTimer(uint8_t Num, Timer_t NewTime) {
  if (!CanBeSet(Num, NewTime)) return ES_Timer_ERR;
  TMR_TimerArray[Num] = NewTime;
  TMR_ActiveFlags = With(TMR_ActiveFlags, Num);
  TMR_UndeliveredFlags = Without(TMR_UndeliveredFlags, Num);  // the earlier run produces no event
  return ES_Timer_OK;
}

ES_TimerReturn_t ES_Timer_SetTimer(uint8_t Num, Timer_t NewTime) {
  if (!CanBeSet(Num, NewTime)) return ES_Timer_ERR;
  TMR_TimerArray[Num] = NewTime;
  return ES_Timer_OK;
}

ES_TimerReturn_t ES_Timer_StartTimer(uint8_t Num) {
  if (Num >= ES_NUM_TIMERS || TMR_TimerArray[Num] == 0) return ES_Timer_ERR;
  TMR_ActiveFlags = With(TMR_ActiveFlags, Num);
  return ES_Timer_OK;
}

ES_TimerReturn_t ES_Timer_StopTimer(uint8_t Num) {
  if (Num >= ES_NUM_TIMERS) return ES_Timer_ERR;
  TMR_ActiveFlags = Without(TMR_ActiveFlags, Num);
  TMR_UndeliveredFlags = Without(TMR_UndeliveredFlags, Num);
  return ES_Timer_OK;
}

uint16_t ES_Timer_GetTime(void) { return _HW_GetTickCount(); }

uint32_t ES_Timer_GetProcessedTime(void) { return TicksProcessed; }

void ES_Timer_Tick_Resp(void) {
  TicksProcessed = TicksProcessed + 1;
  if (TMR_ActiveFlags == 0) return;
  NeedsProcessing = TMR_ActiveFlags;
  do {
    NextTimer2Process = ES_GetMSBitSet(NeedsProcessing);
    --TMR_TimerArray[NextTimer2Process];
    if (TMR_TimerArray[NextTimer2Process] == 0) {
      if (!PostTimeout(NextTimer2Process)) TMR_UndeliveredFlags = With(TMR_UndeliveredFlags, NextTimer2Process);
      TMR_ActiveFlags = Without(TMR_ActiveFlags, NextTimer2Process);
    }
    NeedsProcessing = Without(NeedsProcessing, NextTimer2Process);
  } while (NeedsProcessing != 0);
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
