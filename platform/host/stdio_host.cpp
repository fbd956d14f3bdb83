// The firmware image's own standard console output: puts, putchar, printf and vprintf
// write to the console UART of the chip model, never to the simulator's standard
// output. Hidden, so that they bind inside the image only and take precedence over the
// host C library's there. (The compiler turns some printf calls into puts or putchar,
// so all of them are defined.) The file is compiled without those builtins, whose
// implicit declarations would keep them exported.
#include <stdarg.h>
#include <string.h>

#include "console_printf.h"
#include "pic32/console.h"

#define PIC32_HOST_STDIO extern "C" __attribute__((visibility("hidden")))

PIC32_HOST_STDIO int putchar(int c) {
  pic32::console::PutChar(static_cast<char>(c));
  return static_cast<unsigned char>(c);
}

PIC32_HOST_STDIO int puts(const char* text) {
  const size_t length = strlen(text);
  for (size_t i = 0; i < length; ++i) pic32::console::PutChar(text[i]);
  pic32::console::PutChar('\n');
  return 1;
}

PIC32_HOST_STDIO int vprintf(const char* format, va_list args) { return pic32::host::ConsoleVPrintf(format, args); }

PIC32_HOST_STDIO int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = pic32::host::ConsoleVPrintf(format, args);
  va_end(args);
  return count;
}
