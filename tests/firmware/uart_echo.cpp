// Echoes every byte received on the console UART and counts them.
#include "console_uart.h"
#include "probe.h"

using namespace pic32;

extern "C" {
FW_PROBE volatile uint32_t echoed = 0;
}

int main() {
  console_uart::Init();
  for (;;) {
    while (U1STAbits.URXDA == 0) {
    }
    const uint32_t byte = U1RXREG;
    while (U1STAbits.UTXBF != 0) {
    }
    U1TXREG = byte;
    echoed = echoed + 1;
  }
}
