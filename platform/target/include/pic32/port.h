// Target port: register accesses are volatile loads and stores at the register's
// address; CPU operations are single M4K instructions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pic32/image.h"
#include "pic32/vector_slots.h"

namespace pic32::port {

enum class Cp0 : uint8_t { kCount, kCompare, kDebug };

inline uint32_t BusRead(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
inline void BusWrite(uint32_t address, uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(address) = value;
}

inline uint32_t DisableInterrupts() {
  uint32_t status;
  __asm__ volatile("di %0\n\tehb" : "=r"(status) : : "memory");
  return status;
}
inline void EnableInterrupts() { __asm__ volatile("ei\n\tehb" : : : "memory"); }
// Status as DisableInterrupts found it: nothing else changes Status while interrupts are
// masked, so this puts back exactly its IE bit, in one instruction rather than a test
// and an ei. The ehb lets a DisableInterrupts right after it read the Status written.
inline void RestoreInterrupts(uint32_t status) {
  __asm__ volatile("mtc0 %0, $12, 0\n\tehb" : : "r"(status) : "memory");
}

#define PIC32_MFC0(reg, sel, out) __asm__ volatile("mfc0 %0, $" #reg ", " #sel : "=r"(out))
#define PIC32_MTC0(reg, sel, in) __asm__ volatile("mtc0 %0, $" #reg ", " #sel "\n\tehb" : : "r"(in) : "memory")

inline uint32_t ReadCp0(Cp0 reg) {
  uint32_t value = 0;
  switch (reg) {
    case Cp0::kCount: PIC32_MFC0(9, 0, value); break;
    case Cp0::kCompare: PIC32_MFC0(11, 0, value); break;
    case Cp0::kDebug: PIC32_MFC0(23, 0, value); break;
  }
  return value;
}
inline void WriteCp0(Cp0 reg, uint32_t value) {
  switch (reg) {
    case Cp0::kCount: PIC32_MTC0(9, 0, value); break;
    // No ehb: nothing reads Compare back, and the tick's request goes through IFS0.
    case Cp0::kCompare: __asm__ volatile("mtc0 %0, $11, 0" : : "r"(value) : "memory"); break;
    case Cp0::kDebug: PIC32_MTC0(23, 0, value); break;
  }
}

#undef PIC32_MFC0
#undef PIC32_MTC0

inline void Nop() { __asm__ volatile("nop"); }

}  // namespace pic32::port

// The configuration words go to their own section, which the linker script places at
// PIC32_CONFIG_WORDS_OFFSET in boot flash (pic32/memory_map.h).
#define PIC32_DEVICE_CONFIG(...)                                    \
  extern "C" const pic32::DeviceConfig pic32_device_config;         \
  __attribute__((section(".devcfg"), used)) const pic32::DeviceConfig \
      pic32_device_config = __VA_ARGS__

// The table becomes the slots that the vector entries read (pic32/vector_slots.h),
// checked and built at compile time: vectors in the table enter their handler at the
// table's level, every other vector performs a software reset.
#define PIC32_INTERRUPT_MAP(table)                                                        \
  static_assert(pic32::target::IsValidInterruptMap(table),                                \
                "interrupt map: each vector below 44 at most once, level 1 to 7, a handler"); \
  extern "C" __attribute__((used)) const pic32::target::VectorSlots pic32_vector_slots =    \
      pic32::target::BuildVectorSlots(table)
