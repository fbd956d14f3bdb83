// Bit tables shared by the scheduler and the timers, and the highest-set-bit search.
#pragma once

#include <stdint.h>

// Entry n is the mask of bit n.
extern const uint16_t BitNum2SetMask[16];
// Entry i is the number of the highest set bit of the 4-bit value i+1.
extern const uint8_t Nybble2MSBitNum[15];

// What ES_GetMSBitSet returns for 0.
constexpr uint8_t ES_NO_BIT_SET = 128;

// Number (0..15) of the highest set bit of Val2Check, ES_NO_BIT_SET when it is 0. One
// count-leading-zeros instruction on the M4K (clz), where the nybble table takes up to
// four lookups; inline, since the scheduler and the timers call it on every dispatch
// and every visit.
inline uint8_t ES_GetMSBitSet(uint16_t Val2Check) {
  if (Val2Check == 0) return ES_NO_BIT_SET;
  return static_cast<uint8_t>(31 - __builtin_clz(static_cast<unsigned>(Val2Check)));
}
