// printf for the host build of the firmware, formatted by the host C library and
// written to the console UART (pic32/console.h).
#pragma once

#include <stdarg.h>

namespace pic32::host {

// Formats like vprintf and writes the text with console::PutChar; returns the number of
// characters written. The one place where the host build turns a format into text.
int ConsoleVPrintf(const char* format, va_list args);

}  // namespace pic32::host
