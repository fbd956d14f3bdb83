// What a firmware image carries besides its code: the configuration words read at
// reset and the interrupt map that binds handlers to vectors. The port header gives the
// macros that place them (boot flash and the vector area on the chip; exported symbols
// that the simulator reads on the host).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pic32/memory_map.h"

namespace pic32 {

// In boot-flash order, from DEVCFG3 at memory::kConfigWords up to DEVCFG0.
struct DeviceConfig {
  uint32_t devcfg3;
  uint32_t devcfg2;
  uint32_t devcfg1;
  uint32_t devcfg0;
};

using InterruptHandler = void (*)();

// What the chip's vector entry keeps of the interrupted context for a handler (the host
// runs every handler alike).
enum class HandlerFrame : uint8_t {
  // Every register a function may change; below level 7 the handler runs with the
  // priority raised to its level, so that higher levels interrupt it. Any handler.
  kFull = 0,
  // A short handler whose calls, if any, are direct, as are its callees': only the
  // registers such a handler may change are kept (at, v0-v1, a0-a3, t0-t1 and ra; the
  // image check proves from the image that it and everything it calls change no other,
  // nor hi and lo), and it runs with interrupts masked throughout, as a critical
  // section of its own length would.
  kLeaf = 1,
};

// One used vector: its handler runs with the processor priority raised to `level`.
struct InterruptBinding {
  uint8_t vector;  // 0 to 43 in multi-vector mode
  uint8_t level;   // 1 to 7
  InterruptHandler handler;
  HandlerFrame frame = HandlerFrame::kFull;
};

constexpr unsigned kVectorCount = PIC32_VECTOR_COUNT;

}  // namespace pic32
