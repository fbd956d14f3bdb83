// The console's buffer filled with nothing sent (the transmit interrupt never runs until
// the test drains it): repeats until they are shed, then two lines of the game with a
// repeat shed between them, then one more line. The second line must be taken although
// the report of the repeat shed before it would not fit with it.
#include <stdio.h>

#include "pic32/console.h"
#include "probe.h"

namespace {
constexpr char kRepeat[] = "repeat line of thirty-four bytes\r";  // 34 bytes with the "\n" of puts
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
  for (int i = 0; i < 8; ++i) Repeat();  // the first six are taken, the rest shed
  puts("first line of the game, long enough that the next report no longer fits with a line\r");
  Repeat();
  puts("second line of the game\r");
  return 0;
}

// After the drain.
extern "C" FW_PROBE void fw_console_last_line(void) { puts("third line of the game\r"); }
