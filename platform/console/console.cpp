// The console's character output, through the register layer, so that the same code
// runs on the chip and against the chip model.
#include "pic32/console.h"

#include <stdint.h>

#include "pic32/registers.h"

namespace pic32::console {
namespace {

int selected_uart = kNone;

}  // namespace

void SelectUart(int uart) { selected_uart = uart; }

int SelectedUart() { return selected_uart; }

void PutChar(char c) {
  if (selected_uart != kUart1) return;
  if (U1MODEbits.ON == 0) U1MODESET = U1MODEbits.ON.mask();
  if (U1STAbits.UTXEN == 0) U1STASET = U1STAbits.UTXEN.mask();
  // Completely idle, not merely room in the buffer: one character in flight at a time.
  while (U1STAbits.TRMT == 0) {
  }
  U1TXREG = static_cast<uint8_t>(c);
}

}  // namespace pic32::console
