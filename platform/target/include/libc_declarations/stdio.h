/* The console functions of the target's C library, as <stdio.h> declares them, for the
   compile check of firmware that prints. The C library's own header, where present on
   the include path, comes first and takes its place. */
#ifndef LEADER_TARGET_CONSOLE_STDIO_DECLARATIONS_H
#define LEADER_TARGET_CONSOLE_STDIO_DECLARATIONS_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

int putchar(int c);
int puts(const char* text);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

#ifdef __cplusplus
}
#endif

#endif
