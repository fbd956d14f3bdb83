// Hardware port of the framework: the core-timer system tick, the hand-over of counted
// ticks to the main loop, critical sections and board bring-up.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Timers.h"
#include "pic32/cpu.h"

// Board bring-up, the first call of main: sets up the console UART.
void _HW_PIC32Init(void);
void _HW_ConsoleInit(void);
// Starts the core-timer tick at Rate, multi-vector interrupts, level 3, and enables
// interrupts globally. ES_Timer_RATE_OFF changes nothing.
void _HW_Timer_Init(TimerRate_t Rate);
// Core-timer interrupt (vector 0, level 3): counts the ticks that fell due.
void _HW_SysTickIntHandler(void);
// Works off every counted tick with one ES_Timer_Tick_Resp each; always true.
bool _HW_Process_Pending_Ints(void);
// Free-running tick count, read in one 16-bit access.
uint16_t _HW_GetTickCount(void);
// Ticks counted but not yet worked off.
uint32_t _HW_GetPendingTicks(void);
// Ticks that fell due while the pending count was full (2^32 - 1), since start-up; they
// still advance the free-running count but no timer sees them.
uint32_t _HW_GetDroppedTicks(void);

// One idle instruction for a loop pass that had nothing to do.
inline void _HW_Idle(void) { pic32::cpu::Nop(); }

// Masks interrupts for its lifetime and puts back the state it found, so critical
// sections nest and one made inside a handler leaves interrupts masked.
class ES_CriticalSection_t {
 public:
  ES_CriticalSection_t() : saved_(pic32::cpu::DisableInterrupts()) {}
  ~ES_CriticalSection_t() { pic32::cpu::RestoreInterrupts(saved_); }
  ES_CriticalSection_t(const ES_CriticalSection_t&) = delete;
  ES_CriticalSection_t& operator=(const ES_CriticalSection_t&) = delete;

 private:
  pic32::cpu::InterruptState saved_;
};
