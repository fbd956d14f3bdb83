/* The PIC32MX170F256B's memory map and the fixed addresses of its entry points and
   configuration words, stated once. Plain macros, so that C++ (the firmware's port,
   the chip model, the emulator, the image checks), the start-up assembly and the linker
   script (generated from platform/target/pic32mx170f256b.ld.in by the C preprocessor)
   all read these numbers; C++ gets them as typed constants below. */
#ifndef PIC32_MEMORY_MAP_H
#define PIC32_MEMORY_MAP_H

/* Fixed-mapping translation: KSEG0 = physical + 0x80000000, KSEG1 = physical +
   0xA0000000 (no cache on this chip, so both views of RAM and flash behave alike). */
#define PIC32_KSEG0_BASE 0x80000000
#define PIC32_KSEG1_BASE 0xA0000000

/* Physical regions. */
#define PIC32_RAM_PHYSICAL 0x00000000
#define PIC32_RAM_SIZE 0x10000
#define PIC32_PROGRAM_FLASH_PHYSICAL 0x1D000000
#define PIC32_PROGRAM_FLASH_SIZE 0x40000
#define PIC32_SFR_PHYSICAL 0x1F800000
#define PIC32_SFR_SIZE 0x100000
#define PIC32_BOOT_FLASH_PHYSICAL 0x1FC00000
#define PIC32_BOOT_FLASH_SIZE 0xC00

/* Offsets in boot flash: the reset vector (reset, soft reset and NMI), the exception
   and interrupt vectors while Status.BEV = 1, the debug exception vector and the four
   configuration words (DEVCFG3 first, DEVCFG0 the last word of boot flash). */
#define PIC32_RESET_OFFSET 0x000
#define PIC32_BOOTSTRAP_EXCEPTION_OFFSET 0x380
#define PIC32_BOOTSTRAP_INTERRUPT_OFFSET 0x400
#define PIC32_DEBUG_EXCEPTION_OFFSET 0x480
#define PIC32_CONFIG_WORDS_OFFSET 0xBF0
#define PIC32_CONFIG_WORDS_SIZE 0x10

/* Offsets from EBase once BEV = 0: the general exception vector, and the interrupt
   vectors (with Cause.IV = 1), vector n at + n x the spacing IntCtl.VS gives. */
#define PIC32_GENERAL_EXCEPTION_OFFSET 0x180
#define PIC32_INTERRUPT_VECTORS_OFFSET 0x200
/* Vectors 0 to 43 in multi-vector mode (pic32/vectors.h names them). */
#define PIC32_VECTOR_COUNT 44

#ifdef __cplusplus
#include <stdint.h>

namespace pic32::memory {

struct Region {
  uint32_t base;  // physical
  uint32_t size;
  constexpr bool Contains(uint32_t physical) const { return physical - base < size; }
  constexpr uint32_t end() const { return base + size; }
};

inline constexpr Region kRam{PIC32_RAM_PHYSICAL, PIC32_RAM_SIZE};
inline constexpr Region kProgramFlash{PIC32_PROGRAM_FLASH_PHYSICAL, PIC32_PROGRAM_FLASH_SIZE};
inline constexpr Region kSfr{PIC32_SFR_PHYSICAL, PIC32_SFR_SIZE};
inline constexpr Region kBootFlash{PIC32_BOOT_FLASH_PHYSICAL, PIC32_BOOT_FLASH_SIZE};

constexpr uint32_t Kseg0(uint32_t physical) { return physical + PIC32_KSEG0_BASE; }
constexpr uint32_t Kseg1(uint32_t physical) { return physical + PIC32_KSEG1_BASE; }
// KSEG0 and KSEG1 addresses to physical; any other address is returned unchanged.
constexpr uint32_t Physical(uint32_t address) {
  return (address >= PIC32_KSEG0_BASE && address < 0xC0000000u) ? (address & 0x1FFFFFFFu) : address;
}

inline constexpr uint32_t kResetVector = Kseg1(PIC32_BOOT_FLASH_PHYSICAL + PIC32_RESET_OFFSET);
inline constexpr uint32_t kBootstrapException = Kseg1(PIC32_BOOT_FLASH_PHYSICAL + PIC32_BOOTSTRAP_EXCEPTION_OFFSET);
inline constexpr uint32_t kBootstrapInterrupt = Kseg1(PIC32_BOOT_FLASH_PHYSICAL + PIC32_BOOTSTRAP_INTERRUPT_OFFSET);
inline constexpr uint32_t kConfigWords = Kseg1(PIC32_BOOT_FLASH_PHYSICAL + PIC32_CONFIG_WORDS_OFFSET);
inline constexpr uint32_t kGeneralExceptionOffset = PIC32_GENERAL_EXCEPTION_OFFSET;
inline constexpr uint32_t kInterruptVectorsOffset = PIC32_INTERRUPT_VECTORS_OFFSET;

}  // namespace pic32::memory
#endif

#endif
