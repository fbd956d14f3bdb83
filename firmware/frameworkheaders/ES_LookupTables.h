// Bit tables shared by the scheduler and the timers, and the highest-set-bit search.
#pragma once

#include <stdint.h>

// Entry n is the mask of bit n.
extern const uint16_t BitNum2SetMask[16];
// Entry i is the number of the highest set bit of the 4-bit value i+1.
extern const uint8_t Nybble2MSBitNum[15];

// What ES_GetMSBitSet returns for 0.
constexpr uint8_t ES_NO_BIT_SET = 128;

// Number (0..15) of the highest set bit of Val2Check, ES_NO_BIT_SET when it is 0; at
// most four table lookups.
uint8_t ES_GetMSBitSet(uint16_t Val2Check);
