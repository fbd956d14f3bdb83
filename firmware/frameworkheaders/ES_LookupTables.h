// Bit tables shared by the scheduler and the timers, and the highest-set-bit search.
#pragma once

#include <stdint.h>

// Entry n is the mask of bit n.
extern const uint16_t BitNum2SetMask[16];

// What ES_GetMSBitSet returns for 0.
constexpr uint8_t ES_NO_BIT_SET = 128;

// Number (0..15) of the highest set bit of Val2Check, ES_NO_BIT_SET when it is 0: one
// count-leading-zeros (clz on the M4K), inline, as the scheduler and the timers ask it
// for every event and every running timer.
inline uint8_t ES_GetMSBitSet(uint16_t Val2Check) {
  if (Val2Check == 0) return ES_NO_BIT_SET;
  return static_cast<uint8_t>(31 - __builtin_clz(static_cast<unsigned>(Val2Check)));
}
