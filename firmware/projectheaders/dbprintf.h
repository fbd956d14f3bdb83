// A small formatted print to the console, independent of the C library's printf:
// %d %u %x (lower case) %c %s ("(null)" for a null pointer) and %%; no flags, widths
// or precisions; any other character after a percent sign prints "BAD". Each line
// feed goes out as carriage return and line feed, byte by byte through
// Terminal_WriteByte.
//
// Limits: one call prints at most kDbLineChars characters (counted before line feeds
// are expanded); what would follow is dropped. Every 32-bit number prints in full. A
// lone percent sign at the end of the format prints "BAD" and ends the format.
// Main context only: not re-entrant.
#pragma once

#include <stddef.h>

constexpr size_t kDbLineChars = 60;

void DB_printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
