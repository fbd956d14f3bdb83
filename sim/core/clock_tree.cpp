/*
 * Turns the configuration words into clock rates and converts between cycles and nanoseconds.
 * DeriveClocks picks the oscillator from DEVCFG1, applies the PLL dividers from DEVCFG2 if
 * selected, then checks the 50 MHz limit; a choice it cannot run comes back as a ClockError. The
 * conversions need a nonzero sysclk_hz, which a successful DeriveClocks gives.
 */
#include "sim/core/clock_tree.h"

#include <array>

namespace sim {
namespace {

constexpr uint32_t kFrcHz = 8'000'000;
constexpr uint32_t kLprcHz = 31'250;

constexpr uint32_t Bits(uint32_t word, unsigned lsb, unsigned width) {
  return (word >> lsb) & ((1u << width) - 1u);
}

constexpr std::array<uint32_t, 8> kPllInputDivisor = {1, 2, 3, 4, 5, 6, 10, 12};
constexpr std::array<uint32_t, 8> kPllMultiplier = {15, 16, 17, 18, 19, 20, 21, 24};
constexpr std::array<uint32_t, 8> kPllOutputDivisor = {1, 2, 4, 8, 16, 32, 64, 256};

}  // namespace

uint64_t ClockTree::Nanoseconds(Cycles cycles) const {
  const uint64_t whole = cycles / sysclk_hz;
  const uint64_t rest = cycles % sysclk_hz;
  // Splitting off whole seconds keeps the product in 64 bits: rest is below 2^32, so rest times
  // 10^9 stays under 4.3 * 10^18.
  return whole * 1'000'000'000ull + rest * 1'000'000'000ull / sysclk_hz;
}

Cycles ClockTree::FromNanoseconds(uint64_t ns) const {
  const uint64_t whole = ns / 1'000'000'000ull;
  const uint64_t rest = ns % 1'000'000'000ull;
  // Adding 999,999,999 before dividing rounds up: at 8 MHz, 125 ns is exactly 1 cycle and 126 ns
  // becomes 2.
  return whole * sysclk_hz + (rest * sysclk_hz + 999'999'999ull) / 1'000'000'000ull;
}

std::variant<ClockTree, ClockError> DeriveClocks(const pic32::DeviceConfig& config) {
  const uint32_t fnosc = Bits(config.devcfg1, 0, 3);
  uint32_t sysclk = 0;
  switch (fnosc) {
    case 0b000:  // FRC
      sysclk = kFrcHz;
      break;
    case 0b001: {  // FRC through the PLL
      const uint32_t input = kFrcHz / kPllInputDivisor[Bits(config.devcfg2, 0, 3)];
      // From 8 MHz only the divisor 2 passes, giving 4 MHz; 1 gives 8 MHz and 3 gives 2,666,666
      // Hz.
      if (input < 3'920'000 || input > 5'000'000) {
        return ClockError{"DEVCFG2.FPLLIDIV gives a PLL input of " + std::to_string(input) +
                          " Hz; the PLL needs 4 to 5 MHz"};
      }
      const uint64_t vco = uint64_t{input} * kPllMultiplier[Bits(config.devcfg2, 4, 3)];
      // For example, 4 MHz times 20 divided by 2 gives 40 MHz, while 4 MHz times 24 undivided
      // gives 96 MHz and fails the limit below.
      sysclk = static_cast<uint32_t>(vco / kPllOutputDivisor[Bits(config.devcfg2, 16, 3)]);
      break;
    }
    case 0b101:  // LPRC
      sysclk = kLprcHz;
      break;
    case 0b110:  // FRC / 16
      sysclk = kFrcHz / 16;
      break;
    case 0b010:
    case 0b011:
      return ClockError{"DEVCFG1.FNOSC selects the primary oscillator, which this board does not have"};
    case 0b100:
      return ClockError{"DEVCFG1.FNOSC selects the secondary oscillator, which this board does not have"};
    default:
      return ClockError{"DEVCFG1.FNOSC selects FRC divided by FRCDIV, which the simulator does not model"};
  }
  if (sysclk > 50'000'000) {
    return ClockError{"the configuration words give SYSCLK = " + std::to_string(sysclk) +
                      " Hz, above the device's 50 MHz"};
  }
  ClockTree clocks;
  clocks.sysclk_hz = sysclk;
  // The two-bit field is an exponent: 0 to 3 divide by 1, 2, 4 or 8.
  clocks.pb_divisor = 1u << Bits(config.devcfg1, 12, 2);
  clocks.pbclk_hz = sysclk / clocks.pb_divisor;
  return clocks;
}

}  // namespace sim
