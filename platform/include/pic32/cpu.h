// CPU operations of the M4K core: global interrupt masking, the core timer (CP0 Count
// and Compare) and the Debug register. Inline assembly on the chip, chip-model calls on
// the host (see the port's pic32/port.h).
#pragma once

#include <stdint.h>

#include "pic32/port.h"

namespace pic32::cpu {

// The Status register as it was before a DisableInterrupts; RestoreInterrupts puts back
// its IE bit (0), on the chip by writing Status back whole.
using InterruptState = uint32_t;

constexpr uint32_t kStatusIE = 1u << 0;
constexpr uint32_t kDebugCountDM = 1u << 25;

// Masks interrupts globally and returns the state found, for RestoreInterrupts.
inline InterruptState DisableInterrupts() { return port::DisableInterrupts(); }
// Puts back the interrupt enable found by the DisableInterrupts that returned `state`,
// so critical sections nest.
inline void RestoreInterrupts(InterruptState state) { port::RestoreInterrupts(state); }
inline void EnableInterrupts() { port::EnableInterrupts(); }

inline uint32_t ReadCount() { return port::ReadCp0(port::Cp0::kCount); }
inline void WriteCount(uint32_t value) { port::WriteCp0(port::Cp0::kCount, value); }
inline uint32_t ReadCompare() { return port::ReadCp0(port::Cp0::kCompare); }
inline void WriteCompare(uint32_t value) { port::WriteCp0(port::Cp0::kCompare, value); }
inline uint32_t ReadDebug() { return port::ReadCp0(port::Cp0::kDebug); }
inline void WriteDebug(uint32_t value) { port::WriteCp0(port::Cp0::kDebug, value); }

// One idle instruction. Busy-wait loops that touch no register use it, so that they
// are not optimised away and, on the host, so that virtual time passes.
inline void Nop() { port::Nop(); }

}  // namespace pic32::cpu
