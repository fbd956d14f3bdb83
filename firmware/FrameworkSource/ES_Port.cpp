#include "ES_Port.h"

#include "pic32/registers.h"
#include "terminal.h"

using namespace pic32;

namespace {

constexpr uint32_t kCoreTimerPriority = 3;

TimerRate_t tickPeriod;  // written once, before the tick interrupt is enabled

// Ticks counted by the handler since start-up, free-running over 32 bits (its low half
// is the 16-bit tick count), and the ticks the main loop has taken of them to work off.
// Each is one aligned word written by one side only, so neither side needs a critical
// section: the pending ticks are their difference, exact for a loop kept away for up
// to 2^32 - 1 ticks (49 days).
volatile uint32_t SysTickCounter;
volatile uint32_t TicksTaken;

// Set by the handler, cleared by the loop before it takes the ticks. An idle pass reads
// only this word, 0 on every idle pass whatever the count, so the pass is the same from
// one tick to the next. Only a hint: the count decides what is taken.
volatile uint32_t TickCame;

void CountTick() { SysTickCounter = SysTickCounter + 1; }

}  // namespace

void _HW_PIC32Init(void) { Terminal_HWInit(); }

void _HW_ConsoleInit(void) { Terminal_HWInit(); }

void _HW_Timer_Init(TimerRate_t Rate) {
  if (Rate == ES_Timer_RATE_OFF) return;
  cpu::WriteDebug(cpu::ReadDebug() | cpu::kDebugCountDM);  // keep counting under a debugger
  tickPeriod = Rate;
  cpu::WriteCompare(cpu::ReadCount() + Rate);
  // Multi-vector mode and the priority before the source is enabled.
  INTCONbits.MVEC = 1;
  IPC0bits.CTIP = kCoreTimerPriority;
  IFS0CLR = IFS0bits.CTIF.mask();
  IEC0SET = IEC0bits.CTIE.mask();
  cpu::EnableInterrupts();
}

void _HW_SysTickIntHandler(void) {
  IFS0CLR = IFS0bits.CTIF.mask();
  const uint32_t compare = cpu::ReadCompare();
  // How far Count had run past Compare when the handler started.
  uint32_t deltaTime = cpu::ReadCount() - compare;
  const uint32_t period = tickPeriod;
  uint32_t next = compare + period;
  if (__builtin_expect(deltaTime >= period, 0)) {
    // A whole period or more late: restart the grid from now and count every tick that
    // fell due, including one due exactly now (deltaTime a multiple of the period).
    next = cpu::ReadCount() + period;
    while (deltaTime >= period) {
      deltaTime -= period;
      CountTick();
    }
  }
  // On time, the next tick stays on the grid, so latency causes no drift.
  CountTick();
  TickCame = 1;
  // Count may pass `next` before the write lands (a handler entered nearly a period
  // late, or one pre-empted between its read of Count and this write): a match behind
  // Count comes only after 2^32 counts. Until the match lies ahead, count that tick here
  // and move on by a period; a match taken meanwhile is cleared, so it is not counted
  // twice.
  for (;;) {
    cpu::WriteCompare(next);
    if (__builtin_expect(static_cast<int32_t>(next - cpu::ReadCount()) > 0, 1)) break;
    IFS0CLR = IFS0bits.CTIF.mask();
    CountTick();
    next += period;
  }
}

bool _HW_TickCame(void) {
  if (TickCame == 0) return false;
  // Cleared before the count is read: a tick counted after this sets it again.
  TickCame = 0;
  return true;
}

bool _HW_TakeTick(void) {
  const uint32_t taken = TicksTaken;
  if (SysTickCounter == taken) return false;
  TicksTaken = taken + 1;
  return true;
}

uint16_t _HW_GetTickCount(void) { return static_cast<uint16_t>(SysTickCounter); }

uint32_t _HW_GetPendingTicks(void) { return SysTickCounter - TicksTaken; }
