#include "ES_Port.h"

#include "pic32/registers.h"
#include "terminal.h"

using namespace pic32;

namespace {

constexpr uint32_t kCoreTimerPriority = 3;

TimerRate_t tickPeriod;  // written once, before the tick interrupt is enabled

// Shared with the tick handler: it adds, the main loop takes away.
// 32 bits: a loop kept away for seconds (or for days) loses no tick. One aligned word,
// so the handler's increment and the loop's read are each a single access.
volatile uint32_t TickCount;
volatile uint16_t SysTickCounter;
volatile uint32_t DroppedTicks;

uint32_t deltaTime;  // how far Count had run past Compare when the handler started

// A pending count that is full (after 49 days without a pass of the loop) keeps its
// value rather than wrap to 0, and the surplus is counted.
void CountTick() {
  if (TickCount == UINT32_MAX) {
    DroppedTicks = DroppedTicks + 1;
  } else {
    TickCount = TickCount + 1;
  }
  SysTickCounter = static_cast<uint16_t>(SysTickCounter + 1);
}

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
  deltaTime = cpu::ReadCount() - compare;
  uint32_t next;
  if (deltaTime < tickPeriod) {
    // On time: the next tick stays on the grid, so latency causes no drift.
    next = compare + tickPeriod;
  } else {
    // A whole period or more late: restart the grid from now and count every tick that
    // fell due, including one due exactly now (deltaTime a multiple of the period).
    next = cpu::ReadCount() + tickPeriod;
    while (deltaTime >= tickPeriod) {
      deltaTime -= tickPeriod;
      CountTick();
    }
  }
  CountTick();
  // Count may pass `next` before the write lands (a handler entered nearly a period
  // late, or one pre-empted between its read of Count and this write): a match behind
  // Count comes only after 2^32 counts. Until the match lies ahead, count that tick here
  // and move on by a period; a match taken meanwhile is cleared, so it is not counted
  // twice.
  for (;;) {
    cpu::WriteCompare(next);
    if (static_cast<int32_t>(next - cpu::ReadCount()) > 0) break;
    IFS0CLR = IFS0bits.CTIF.mask();
    CountTick();
    next += tickPeriod;
  }
}

bool _HW_Process_Pending_Ints(void) {
  while (TickCount != 0) {
    ES_Timer_Tick_Resp();
    // The handler may add a tick between our read and write: make it one step.
    ES_CriticalSection_t critical;
    TickCount = TickCount - 1;
  }
  return true;
}

uint16_t _HW_GetTickCount(void) { return SysTickCounter; }

uint32_t _HW_GetPendingTicks(void) { return TickCount; }

uint32_t _HW_GetDroppedTicks(void) { return DroppedTicks; }
