// Random numbers that are the same for a seed on every machine and standard library:
// the 64-bit Mersenne Twister's output is fixed by the C++ standard, but the library's
// distributions are not, so the few this generator needs are made here from raw draws.
#pragma once

#include <cstdint>
#include <random>

namespace sim::soak {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : engine_(seed) {}

  // Uniform in [0, 1), from the top 53 bits of one draw.
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  // Uniform integer in [low, high], without the bias of a plain modulo.
  uint64_t Between(uint64_t low, uint64_t high) {
    const uint64_t span = high - low + 1;
    if (span == 0) return engine_();  // the whole 64-bit range
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t draw = engine_();
    while (draw >= limit) draw = engine_();
    return low + draw % span;
  }
  double Uniform(double low, double high) { return low + (high - low) * Unit(); }
  // Spread over the orders of magnitude from low to high (low above 0): a decade chosen
  // evenly, then a value evenly inside it, so that 1 ms is as likely as 1 s to within a
  // factor of ten. Integers only, so no library function's rounding can differ.
  uint64_t OverDecades(uint64_t low, uint64_t high) {
    int decades = 1;
    for (uint64_t top = low * 10; top < high; top *= 10) ++decades;
    uint64_t from = low;
    for (uint64_t d = Between(0, static_cast<uint64_t>(decades - 1)); d > 0; --d) from *= 10;
    const uint64_t to = from * 10 < high ? from * 10 : high;
    return Between(from, to);
  }
  bool Chance(double probability) { return Unit() < probability; }

 private:
  std::mt19937_64 engine_;
};

}  // namespace sim::soak
