// The console's buffer filled with nothing sent (the transmit interrupt never runs until
// the test drains it): repeats until they are shed, lines of the game until the buffer
// has room for a line but not for a line and a report, a repeat shed there, then a second
// line of the game and, after the drain, a third. The second line must be taken although
// the report of the repeat shed before it would not fit with it.
#include <stdio.h>

#include "pic32/console.h"
#include "probe.h"

namespace {
constexpr char kRepeat[] = "repeat line of thirty-four bytes\r";  // 34 bytes with the "\n" of puts
constexpr char kFill[] = "line of the game that fills the buffer, the transmit interrupt never running to empty it: 98 bytes\r";
static_assert(sizeof kFill == 100, "100 bytes with the newline of puts");
void Repeat() {
  pic32::console::ShedNextLine("repeat");
  puts(kRepeat);
}
}  // namespace

extern "C" {
// Sends what the buffer holds, as the transmit interrupt would.
FW_PROBE void fw_console_drain(void) {
  for (int i = 0; i < 1000; ++i) pic32::console::TransmitInterrupt();
}
}

int main() {
  pic32::console::SelectUart(pic32::console::kUart1);
  pic32::console::UseTransmitInterrupt(1);
  for (int i = 0; i < 3; ++i) Repeat();  // two are taken (up to the low water), the third shed
  // 68 bytes of repeats, the 44 of their report and 1800 of these leave 136 bytes: room
  // for a line (128) but not for a line and a report owed (128 + 83).
  for (int i = 0; i < 18; ++i) puts(kFill);
  Repeat();
  puts("second line of the game\r");
  return 0;
}

// After the drain.
extern "C" FW_PROBE void fw_console_last_line(void) { puts("third line of the game\r"); }
