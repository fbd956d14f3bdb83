// Hardware port of the framework: the core-timer system tick, the hand-over of counted
// ticks to the main loop, critical sections and board bring-up. The port calls nothing
// of the framework: the run loop takes the ticks counted here and works them off.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "pic32/cpu.h"

// Tick period in core-timer counts (the core timer runs at SYSCLK/2 = 20 MHz).
enum TimerRate_t : uint32_t {
  ES_Timer_RATE_OFF = 0,
  ES_Timer_RATE_d5mS = 10000,
  ES_Timer_RATE_1mS = 20000,
  ES_Timer_RATE_2mS = 40000,
  ES_Timer_RATE_4mS = 80000,
  ES_Timer_RATE_5mS = 100000,
};

// Board bring-up, the first call of main: sets up the console UART.
void _HW_PIC32Init(void);
void _HW_ConsoleInit(void);
// Starts the core-timer tick at Rate, multi-vector interrupts, level 3, and enables
// interrupts globally. ES_Timer_RATE_OFF changes nothing.
void _HW_Timer_Init(TimerRate_t Rate);
// Core-timer interrupt (vector 0, level 3): counts the ticks that fell due. Bound to the
// chip's short entry (HandlerFrame::kLeaf), so it calls nothing and uses few registers,
// which the image check proves.
void _HW_SysTickIntHandler(void);
// Whether the handler ran since the last call, which clears it; every tick counted before
// the call is then there for _HW_TakeTick. Main context only.
bool _HW_TickCame(void);
// Takes one counted tick for the run loop to work off (one ES_Timer_Tick_Resp); false
// when every tick counted so far has been taken. Main context only.
bool _HW_TakeTick(void);
// Free-running tick count, read in one access.
uint16_t _HW_GetTickCount(void);
// Ticks counted but not yet taken.
uint32_t _HW_GetPendingTicks(void);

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
