// The C library's console: puts, putchar and printf write to the UART that the console
// selector names. The selector starts at 0 (no console: output is dropped); the
// terminal set-up selects UART 1.
#pragma once

namespace pic32 {
constexpr int kConsoleNone = 0;
constexpr int kConsoleUart1 = 1;
}  // namespace pic32

// Selects the console UART: pic32::kConsoleUart1, or pic32::kConsoleNone to drop output.
void Console_SelectUart(int uart);
int Console_SelectedUart();

// Writes one character to the selected console UART: switches the UART and its
// transmitter on if they are off, and waits until the transmitter is completely idle
// (TRMT) before writing.
void Console_WriteChar(char c);
