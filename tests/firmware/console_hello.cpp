// A console test firmware for the chip and the host: brings up UART 1 as the terminal does (RB7
// transmit, 116,279 baud at PBCLK 20 MHz), selects it as the C library's console and
// prints the kinds of values the firmware prints with puts and printf %f.
#include <stdio.h>
#include <stdint.h>

#include "pic32/console.h"
#include "pic32/cpu.h"
#include "pic32/registers.h"

using namespace pic32;

namespace {
void ConsoleUartInit() {
  ANSELBCLR = (1u << 6) | (1u << 7);  // RB6, RB7 digital
  LATBSET = LATBbits.LATB7.mask();                            // idle high before output
  TRISBCLR = TRISBbits.TRISB7.mask();
  TRISBSET = TRISBbits.TRISB6.mask();
  RPB7R = 1;  // U1TX
  U1RXR = 1;  // U1RX from RPB6
  U1MODEbits.ON = 0;
  U1MODEbits.BRGH = 1;
  U1STA = 0;
  U1BRG = 42;
  pic32::console::SelectUart(pic32::console::kUart1);
  U1STASET = U1STAbits.UTXEN.mask() | U1STAbits.URXEN.mask();
  U1MODEbits.ON = 1;
}

// Periods as the beacon measurement gives them, in microseconds.
volatile uint32_t beacon_periods[] = {300, 333, 625, 0};
}  // namespace

int main() {
  ConsoleUartInit();
  puts("\rconsole hello\r");
  for (uint32_t period : beacon_periods) {
    const float frequency = 1000000.0f / static_cast<float>(period);
    printf("period %u us: %f Hz%s\r\n", static_cast<unsigned>(period), static_cast<double>(frequency),
           frequency > 1000.0f && frequency < 3000.0f ? " (in band)" : "");
  }
  const double interval = static_cast<double>(beacon_periods[1]) * 12.8;
  printf("interval %u ticks, %d%% done, %x %c\r\n", static_cast<unsigned>(interval), 50, 0xbeefu, 'k');
  return 0;
}
