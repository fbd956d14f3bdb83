// The C library's console output bound to UART 1 through the register layer, so that
// the same code runs on the chip and against the chip model.
#include "pic32/console.h"

#include <stdarg.h>

#include "console_format.h"
#include "pic32/registers.h"

using namespace pic32;

namespace {
int selected_uart = kConsoleNone;

void PutToConsole(char c, void*) { Console_WriteChar(c); }
}  // namespace

void Console_SelectUart(int uart) { selected_uart = uart; }
int Console_SelectedUart() { return selected_uart; }

void Console_WriteChar(char c) {
  if (selected_uart != kConsoleUart1) return;
  if (U1MODEbits.ON == 0) U1MODESET = U1MODEbits.ON.mask();
  if (U1STAbits.UTXEN == 0) U1STASET = U1STAbits.UTXEN.mask();
  while (U1STAbits.TRMT == 0) {
  }
  U1TXREG = static_cast<uint8_t>(c);
}

// Declared here rather than taken from the host's <stdio.h>. On the host these
// definitions must stay hidden inside the image (built with -fno-builtin-* for them, see
// platform/CMakeLists.txt): a visible one would let the host's C library take the
// image's own calls.
extern "C" {
int putchar(int c);
int puts(const char* text);
int vprintf(const char* format, va_list args);
int printf(const char* format, ...);

int putchar(int c) {
  Console_WriteChar(static_cast<char>(c));
  return static_cast<unsigned char>(c);
}

int puts(const char* text) {
  for (; *text != '\0'; ++text) Console_WriteChar(*text);
  Console_WriteChar('\n');
  return 1;
}

// printf does not go through vprintf: the host C library's headers may inline their
// own vprintf into this file.
int vprintf(const char* format, va_list args) { return libc::FormatV(PutToConsole, nullptr, format, args); }

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = libc::FormatV(PutToConsole, nullptr, format, args);
  va_end(args);
  return count;
}
}  // extern "C"
