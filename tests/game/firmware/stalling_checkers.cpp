// The production keystroke checker, with a stall the test asks for: when fw_stall_ms is
// set, the next poll keeps the loop away for that long (interrupts run, ticks pile up),
// as a run function or an interrupt storm that took seconds would.
#include <stdint.h>

#include "ES_Events.h"
#include "EventCheckers.h"
#include "ServoService.h"
#include "TestHarnessService.h"
#include "pic32/cpu.h"
#include "pic32/registers.h"
#include "probe.h"
#include "terminal.h"

extern "C" {
FW_PROBE volatile uint32_t fw_stall_ms;
}

namespace {

constexpr uint32_t kCountsPerMs = 20000;  // the core timer at SYSCLK / 2

void Stall(uint32_t ms) {
  const uint32_t start = pic32::cpu::ReadCount();
  while (pic32::cpu::ReadCount() - start < ms * kCountsPerMs) {
  }
}

}  // namespace

bool Check4Keystroke(void) {
  if (fw_stall_ms != 0) {
    Stall(fw_stall_ms);
    fw_stall_ms = 0;
  }
  if (pic32::U1STAbits.URXDA == 0) return false;
  const ES_Event_t key{EV_NEW_KEY, Terminal_ReadByte()};
  PostTestHarnessService(key);
  PostServoService(key);
  return true;
}
