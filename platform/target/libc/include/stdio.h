/* The console part of the C library on the chip: puts, putchar and printf write to the
   UART selected with pic32::console::SelectUart (pic32/console.h). */
#ifndef LEADER_TARGET_STDIO_H
#define LEADER_TARGET_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#define EOF (-1)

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
