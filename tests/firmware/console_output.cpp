// The C library's console on the host: output before the console is selected, then
// puts and printf with the conversions the firmware uses.
#include <stdio.h>

#include "pic32/console.h"

int main() {
  puts("dropped: no console selected yet");
  pic32::console::SelectUart(pic32::console::kUart1);
  puts("\rStarting\r");
  volatile float zero = 0.0f;
  printf("%s %d %u %x %c %% %f|%f|%f\r\n", "beacon", -42, 42u, 0xbeefu, 'k', static_cast<double>(1000000.0f / 300),
         0.0, static_cast<double>(1000000.0f / zero));
  return 0;
}
