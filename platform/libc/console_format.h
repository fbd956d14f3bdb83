// The formatter behind the console's printf: the C library's conversions that the
// firmware uses, written out character by character to a sink so that nothing needs a
// buffer. Portable C++17, so the host build runs the very same code.
//
// Conversions: d i u x X o c s p % f F, with the flags - + space 0 #, a width and a
// precision (numbers or *), and the length modifiers hh h l ll z j t. %f prints the
// exact decimal value of the double rounded to the precision (ties to even), as the
// host C library does; precisions above kMaxFloatPrecision print their further digits
// as 0. Any other conversion is copied to the output as written.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace pic32::libc {

// Receives each output character in order.
using CharSink = void (*)(char c, void* context);

constexpr int kMaxFloatPrecision = 60;

// Formats `format` with `args` like vprintf; returns the number of characters produced.
int FormatV(CharSink sink, void* context, const char* format, va_list args);

// Like vsnprintf: at most size - 1 characters and a terminator go to `buffer`; returns
// the length the whole text would have.
int FormatToBufferV(char* buffer, size_t size, const char* format, va_list args);
int FormatToBuffer(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace pic32::libc
