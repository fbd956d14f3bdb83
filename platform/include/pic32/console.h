// The C library's console: the character output under puts, putchar and printf, bound
// to the UART that the console selector names. The selector starts at kNone (output is
// dropped); the terminal set-up selects UART 1.
#pragma once

namespace pic32::console {

constexpr int kNone = 0;
constexpr int kUart1 = 1;

// Selects the console UART: kUart1, or any other value to drop the output.
void SelectUart(int uart);
int SelectedUart();

// Writes one character to the console UART: switches the UART and its transmitter on if
// they are off, then waits until the transmitter is completely idle (TRMT) before
// writing, so each character leaves the shift register before the next one goes in.
void PutChar(char c);

}  // namespace pic32::console
