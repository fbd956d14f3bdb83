// The C library's standard output (puts, putchar, printf) on the console's character
// output (pic32/console.h), the same code on the chip and in a host image.
#include <stdarg.h>

#include "console_format.h"
#include "pic32/console.h"

namespace {
void PutToConsole(char c, void*) { pic32::console::PutChar(c); }
}  // namespace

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
  pic32::console::PutChar(static_cast<char>(c));
  return static_cast<unsigned char>(c);
}

int puts(const char* text) {
  for (; *text != '\0'; ++text) pic32::console::PutChar(*text);
  pic32::console::PutChar('\n');
  return 1;
}

// printf does not go through vprintf: the host C library's headers may inline their
// own vprintf into this file.
int vprintf(const char* format, va_list args) { return pic32::libc::FormatV(PutToConsole, nullptr, format, args); }

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = pic32::libc::FormatV(PutToConsole, nullptr, format, args);
  va_end(args);
  return count;
}
}  // extern "C"
