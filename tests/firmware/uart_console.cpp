// Sends a fixed message on the console UART, one character at a time, waiting before
// each either until the transmitter is idle (TRMT) or until the FIFO has room (UTXBF),
// as the test chooses before the run.
#include "console_uart.h"
#include "pic32/cpu.h"
#include "probe.h"

using namespace pic32;

extern "C" {
FW_PROBE volatile uint32_t wait_on_trmt = 0;
FW_PROBE volatile uint32_t message_sent = 0;
// Text, a line with every kind of awkward byte, and an unterminated last line.
FW_PROBE uint8_t message[] = {'R', 'e', 'a', 'd', 'y', '\r', '\n', 0x00, 0x1B, '[', '2', 'J',
                              0xFF, 0x80, 0x7F, '\r', '\n', 't', 'a', 'i', 'l'};
FW_PROBE uint32_t message_size = sizeof message;
}

int main() {
  console_uart::Init();
  for (uint32_t i = 0; i < message_size; ++i) {
    if (wait_on_trmt != 0) {
      while (U1STAbits.TRMT == 0) {
      }
    } else {
      while (U1STAbits.UTXBF != 0) {
      }
    }
    U1TXREG = message[i];
  }
  message_sent = 1;
  for (;;) cpu::Nop();
}
