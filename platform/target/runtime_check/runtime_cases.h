// Cases shared by the runtime check on MIPS code (runtime_check_mips.cpp, run under
// qemu-mipsel) and its host-side checker (host_tools/runtime_check.cpp): the printf
// formats and the argument derivation of the integer line.
#pragma once

#include <stdint.h>

namespace runtime_check {

// Formats of one double argument.
constexpr const char* kFloatFormats[] = {
    "%f", "%.0f", "%.1f", "%.2f", "%.3f", "%.9f", "%.17f", "%12.4f|", "%-14f|", "%+f", "% .2f", "%08.3f", "%#.0f", "%F",
};
constexpr unsigned kFloatFormatCount = sizeof(kFloatFormats) / sizeof(kFloatFormats[0]);

constexpr const char* kIntegerFormat = "%d|%u|%x|%X|%c|%s|%%|%5.3d|%-8u|%#x|%lld|%llx|%o";

// The integer line's arguments, from two random words.
struct IntegerArguments {
  int d;
  unsigned u;
  unsigned x;
  unsigned big_x;
  int c;
  const char* s;
  int precision_d;
  unsigned left_u;
  unsigned alt_x;
  long long lld;
  unsigned long long llx;
  unsigned o;
};

constexpr const char* kTexts[] = {"", "beacon", "Failed Initialization", "Starting Leader Service"};

constexpr IntegerArguments ArgumentsOf(uint64_t a, uint64_t b) {
  return {static_cast<int>(static_cast<uint32_t>(a)),
          static_cast<unsigned>(a >> 32),
          static_cast<unsigned>(b),
          static_cast<unsigned>(b >> 16),
          static_cast<int>('A' + a % 26),
          kTexts[b % 4],
          static_cast<int>(static_cast<int16_t>(a >> 8)),
          static_cast<unsigned>(b >> 40),
          static_cast<unsigned>(a >> 20),
          static_cast<long long>(b),
          a,
          static_cast<unsigned>(b >> 24)};
}

}  // namespace runtime_check
