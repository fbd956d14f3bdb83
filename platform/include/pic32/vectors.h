// The interrupt vectors of this family in multi-vector mode, named by the sources they
// serve, and each interrupt source's vector and persistence (data sheet: interrupt IRQ,
// vector and bit location table; sfr_fields.h numbers the sources from the flag bits
// of IFS0 and IFS1). The firmware's interrupt maps and the chip model's interrupt
// controller read them here.
#pragma once

#include <stdint.h>

#include "pic32/memory_map.h"
#include "pic32/sfr_fields.h"

// The vectors in order, 0 to 43.
#define PIC32_VECTORS(X)                                                                                     \
  X(kCoreTimer) X(kCoreSoftware0) X(kCoreSoftware1) X(kExternal0) X(kTimer1) X(kInputCapture1)               \
  X(kOutputCompare1) X(kExternal1) X(kTimer2) X(kInputCapture2) X(kOutputCompare2) X(kExternal2) X(kTimer3)   \
  X(kInputCapture3) X(kOutputCompare3) X(kExternal3) X(kTimer4) X(kInputCapture4) X(kOutputCompare4)          \
  X(kExternal4) X(kTimer5) X(kInputCapture5) X(kOutputCompare5) X(kAdc1) X(kFailSafeClockMonitor) X(kRtcc)    \
  X(kFlashControl) X(kComparator1) X(kComparator2) X(kComparator3) X(kUsb) X(kSpi1) X(kUart1) X(kI2c1)        \
  X(kChangeNotice) X(kParallelPort) X(kSpi2) X(kUart2) X(kI2c2) X(kCtmu) X(kDma0) X(kDma1) X(kDma2) X(kDma3)

namespace pic32::vectors {

#define PIC32_VECTOR_ENUMERATOR(name) name,
enum : uint8_t { PIC32_VECTORS(PIC32_VECTOR_ENUMERATOR) kCount };
#undef PIC32_VECTOR_ENUMERATOR
static_assert(kCount == PIC32_VECTOR_COUNT, "one name per vector");

// The names above as text, for tools that take a vector by name (the image check).
#define PIC32_VECTOR_TEXT(name) #name,
inline constexpr const char* kNames[kCount] = {PIC32_VECTORS(PIC32_VECTOR_TEXT)};
#undef PIC32_VECTOR_TEXT

}  // namespace pic32::vectors

// Every interrupt source with a flag bit: X(Irq name, vector, persistent). Persistent
// sources keep requesting while their condition holds (the data sheet's label). The
// two sources this device lacks a flag bit for (IRQ 35, USB, vector 30, and IRQ 47,
// CNC, vector 34, both persistent) are not in the register list, so not here.
#define PIC32_INTERRUPT_SOURCES(X)                                                                       \
  X(CT, kCoreTimer, false) X(CS0, kCoreSoftware0, false) X(CS1, kCoreSoftware1, false)                 \
  X(INT0, kExternal0, false) X(T1, kTimer1, false) X(IC1E, kInputCapture1, true)                        \
  X(IC1, kInputCapture1, true) X(OC1, kOutputCompare1, false) X(INT1, kExternal1, false)                \
  X(T2, kTimer2, false) X(IC2E, kInputCapture2, true) X(IC2, kInputCapture2, true)                      \
  X(OC2, kOutputCompare2, false) X(INT2, kExternal2, false) X(T3, kTimer3, false)                       \
  X(IC3E, kInputCapture3, true) X(IC3, kInputCapture3, true) X(OC3, kOutputCompare3, false)             \
  X(INT3, kExternal3, false) X(T4, kTimer4, false) X(IC4E, kInputCapture4, true)                        \
  X(IC4, kInputCapture4, true) X(OC4, kOutputCompare4, false) X(INT4, kExternal4, false)                \
  X(T5, kTimer5, false) X(IC5E, kInputCapture5, true) X(IC5, kInputCapture5, true)                      \
  X(OC5, kOutputCompare5, false) X(AD1, kAdc1, true) X(FSCM, kFailSafeClockMonitor, false)              \
  X(RTCC, kRtcc, false) X(FCE, kFlashControl, false) X(CMP1, kComparator1, false)                       \
  X(CMP2, kComparator2, false) X(CMP3, kComparator3, false) X(SPI1E, kSpi1, true) X(SPI1RX, kSpi1, true) \
  X(SPI1TX, kSpi1, true) X(U1E, kUart1, true) X(U1RX, kUart1, true) X(U1TX, kUart1, true)               \
  X(I2C1B, kI2c1, true) X(I2C1S, kI2c1, true) X(I2C1M, kI2c1, true) X(CNA, kChangeNotice, true)         \
  X(CNB, kChangeNotice, true) X(PMP, kParallelPort, true) X(PMPE, kParallelPort, true)                  \
  X(SPI2E, kSpi2, true) X(SPI2RX, kSpi2, true) X(SPI2TX, kSpi2, true) X(U2E, kUart2, true)              \
  X(U2RX, kUart2, true) X(U2TX, kUart2, true) X(I2C2B, kI2c2, true) X(I2C2S, kI2c2, true)               \
  X(I2C2M, kI2c2, true) X(CTMU, kCtmu, true) X(DMA0, kDma0, false) X(DMA1, kDma1, false)                \
  X(DMA2, kDma2, false) X(DMA3, kDma3, false)
