// The clocks a reset derives from the configuration words: SYSCLK and PBCLK.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "pic32/image.h"
#include "sim/core/scheduler.h"

namespace sim {

struct ClockTree {
  uint32_t sysclk_hz = 0;
  uint32_t pbclk_hz = 0;
  uint32_t pb_divisor = 1;  // SYSCLK cycles per PBCLK cycle

  Cycles FromPbclk(uint64_t pbclk_cycles) const { return pbclk_cycles * pb_divisor; }
  // Virtual time in nanoseconds, truncated.
  uint64_t Nanoseconds(Cycles cycles) const;
  Cycles FromNanoseconds(uint64_t ns) const;  // rounded up to a whole cycle
};

struct ClockError {
  std::string message;
};

// The clock tree of the board (internal fast RC oscillator, no crystal fitted) for the
// given configuration words, or why the words cannot run it.
std::variant<ClockTree, ClockError> DeriveClocks(const pic32::DeviceConfig& config);

}  // namespace sim
