/*
 * Constant tables turning a bit number into its mask and a nybble into its top bit.
 */
#include "ES_LookupTables.h"

constexpr uint16_t BitNum2SetMask[16] = {
    1u << 0, 1u << 1, 1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
    1u << 8, 1u << 9, 1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15,
};

// Indexed by nybble minus 1, as 0 has no set bit: 8 reads entry 7, giving 3.
constexpr uint8_t Nybble2MSBitNum[15] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
