// Every 32-bit count through the firmware's integer conversion of Timer 3 counts to
// microseconds and through the double-precision product it replaced: the same result
// for all 2^32 of them. Built with optimisation in every build (it makes 4.3 billion
// comparisons); exit status 0 when all agree, 1 with the first count that does not.
#include <cstdint>
#include <cstdio>

#include "BeaconTiming.h"

namespace {

// The product rounded to a double, then truncated, as the firmware computed it before.
uint32_t CountsToMicrosInDouble(uint32_t counts) {
  const double micros = static_cast<double>(counts) * 12.8;
  return micros >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(micros);
}

}  // namespace

int main() {
  uint32_t count = 0;
  do {
    if (beacon::CountsToMicros(count) != CountsToMicrosInDouble(count)) {
      std::printf("count %u: integer form %u, double %u\n", count, beacon::CountsToMicros(count),
                  CountsToMicrosInDouble(count));
      return 1;
    }
  } while (++count != 0);
  std::printf("all 4294967296 counts agree\n");
  return 0;
}
