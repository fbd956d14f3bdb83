// Offsets of the CLR, SET and INV words from their register: a write of 1-bits there
// clears, sets or toggles those bits of the register.
#pragma once

#include <stdint.h>

namespace pic32 {

constexpr uint32_t kClrOffset = 0x4;
constexpr uint32_t kSetOffset = 0x8;
constexpr uint32_t kInvOffset = 0xC;

}  // namespace pic32
