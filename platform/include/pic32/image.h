// What a firmware image carries besides its code: the configuration words read at
// reset and the interrupt map that binds handlers to vectors. The port header gives the
// macros that place them (boot flash and the vector area on the chip; exported symbols
// that the simulator reads on the host).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pic32 {

// In boot-flash order: DEVCFG3 at 0xBFC00BF0 up to DEVCFG0 at 0xBFC00BFC.
struct DeviceConfig {
  uint32_t devcfg3;
  uint32_t devcfg2;
  uint32_t devcfg1;
  uint32_t devcfg0;
};

using InterruptHandler = void (*)();

// One used vector: its handler runs with the processor priority raised to `level`.
struct InterruptBinding {
  uint8_t vector;  // 0 to 43 in multi-vector mode
  uint8_t level;   // 1 to 7
  InterruptHandler handler;
};

constexpr unsigned kVectorCount = 44;

}  // namespace pic32
