// Sixteen one-shot software timers counting system ticks. An expiring timer posts
// ES_TIMEOUT, parameter = timer number, to its owner through Timer2PostFunc.
// Everything here runs in the main context only (the loop calls ES_Timer_Tick_Resp),
// but ES_Timer_GetTime, which the capture handler reads too.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"
#include "ES_Port.h"

enum ES_TimerReturn_t : int8_t {
  ES_Timer_ERR = -1,
  ES_Timer_OK = 0,
  ES_Timer_NOT_ACTIVE = 0,
  ES_Timer_ACTIVE = 1,
};

typedef uint16_t Timer_t;  // remaining ticks
typedef uint16_t Tflag_t;  // bit n: timer n
typedef bool (*pPostFunc)(ES_Event_t);

constexpr uint8_t ES_NUM_TIMERS = 16;

// Starts the system tick at Rate (nothing for ES_Timer_RATE_OFF).
void ES_Timer_Init(TimerRate_t Rate);
// (Re)starts timer Num with NewTime ticks. Refused for Num >= 16, a timer without an
// owner, or NewTime 0.
ES_TimerReturn_t ES_Timer_InitTimer(uint8_t Num, Timer_t NewTime);
// Sets the count, leaving the timer running or stopped as it was; refused as InitTimer.
ES_TimerReturn_t ES_Timer_SetTimer(uint8_t Num, Timer_t NewTime);
// Resumes a stopped timer; refused for Num >= 16 or a count of 0 (idle or expired).
ES_TimerReturn_t ES_Timer_StartTimer(uint8_t Num);
// Stops the timer and keeps its count; refused only for Num >= 16.
ES_TimerReturn_t ES_Timer_StopTimer(uint8_t Num);
// Free-running tick count; wraps from 65535 to 0. Inline: the capture handler reads it
// at every entry.
inline uint16_t ES_Timer_GetTime(void) { return _HW_GetTickCount(); }
// The ticks worked off by ES_Timer_Tick_Resp so far (32 bits, wrapping after 49 days):
// the clock the timers count by, which lags the free-running count while ticks are
// pending. A timer started now with N expires when this reaches its value now + N.
uint32_t ES_Timer_GetProcessedTime(void);
// One tick: every running timer is a tick nearer its expiry; those that reach it post
// their timeouts, from timer 15 down. Only a tick that reaches the nearest running
// timer's expiry visits the running timers (ES_Timers.cpp keeps them by due time). A
// timeout that its owner's full queue refuses is kept and posted again by
// ES_Timer_RetryUndelivered.
void ES_Timer_Tick_Resp(void);
// Posts again every timeout a full queue refused, highest timer first; the run loop
// calls it on every pass, so a timeout arrives as soon as its owner's queue has room.
void ES_Timer_RetryUndelivered(void);
// The timers whose timeout is still waiting for room (bit n: timer n).
Tflag_t ES_Timer_GetUndelivered(void);
