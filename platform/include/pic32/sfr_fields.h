// The register list's fields as types without a register, for code that works on
// register values rather than registers (the chip model): fields::UxSTA::UTXEN::kMask,
// fields::UxMODE::PDSEL::kLsb, and each layout's implemented bits, kImplemented. The
// interrupt sources' numbers, Irq::U1TX, come from the flag bits of IFS0 and IFS1.
#pragma once

#include <stdint.h>

#include "pic32/sfr.h"
#include "pic32/sfr_list.h"

namespace pic32 {
namespace fields {

#define PIC32_FIELD_TYPE(X, name, lsb, width) using name = Field<lsb, width>;
#define PIC32_FIELD_BITS(X, name, lsb, width) | Field<lsb, width>::kMask
#define PIC32_LAYOUT_FIELD_TYPES(layout)                                               \
  namespace layout {                                                                   \
  PIC32_LAYOUT_##layout(PIC32_FIELD_TYPE, ~)                                           \
  inline constexpr uint32_t kImplemented = 0u PIC32_LAYOUT_##layout(PIC32_FIELD_BITS, ~); \
  }
PIC32_LAYOUTS(PIC32_LAYOUT_FIELD_TYPES)
#undef PIC32_LAYOUT_FIELD_TYPES
#undef PIC32_FIELD_BITS
#undef PIC32_FIELD_TYPE

}  // namespace fields

namespace irq_numbers {

// Interrupt request numbers: the bit of the source's flag in IFS0 (0 to 31) and IFS1
// (32 to 63).
#define PIC32_IRQ_IN_WORD0(X, name, lsb, width) name = (lsb),
#define PIC32_IRQ_IN_WORD1(X, name, lsb, width) name = 32 + (lsb),
enum Irq : uint8_t { PIC32_IRQ_WORD0(PIC32_IRQ_IN_WORD0, ~, ) PIC32_IRQ_WORD1(PIC32_IRQ_IN_WORD1, ~, ) };
#undef PIC32_IRQ_IN_WORD1
#undef PIC32_IRQ_IN_WORD0

}  // namespace irq_numbers
using irq_numbers::Irq;

}  // namespace pic32
