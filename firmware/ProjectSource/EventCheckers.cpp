// Keystroke checker.
#include "EventCheckers.h"

#include "ES_Events.h"
#include "ServoService.h"
#include "TestHarnessService.h"
#include "pic32/registers.h"
#include "terminal.h"

// Polls the UART1 receive flag and, when a byte waits, reads it once and posts it to both
// services.
bool Check4Keystroke(void) {
  if (pic32::U1STAbits.URXDA == 0) return false;
  const ES_Event_t key{EV_NEW_KEY, Terminal_ReadByte()};
  PostTestHarnessService(key);
  PostServoService(key);  // which ignores it
  return true;
}
