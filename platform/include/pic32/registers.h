// Data-sheet names for every register and field the firmware uses:
//   T3CON = 0;  T3CONbits.TCKPS = 7;  IFS0CLR = IFS0bits.T3IF.mask();  x = PORTBbits.RB9;
// Registers with CLR/SET/INV words also have NAMECLR, NAMESET and NAMEINV.
#pragma once

#include <stdint.h>

#include "pic32/sfr.h"
#include "pic32/sfr_list.h"

namespace pic32 {

// One struct per layout, NAMEbits_t, whose members are the layout's fields.
#define PIC32_DECLARE_FIELD(X, name, lsb, width) Field<lsb, width> name;
#define PIC32_INIT_FIELD(X, name, lsb, width) name(X),
#define PIC32_DEFINE_LAYOUT(layout)                                                 \
  struct layout##bits_t {                                                            \
    constexpr explicit layout##bits_t(uint32_t address)                              \
        : PIC32_LAYOUT_##layout(PIC32_INIT_FIELD, address) address_(address) {}      \
    constexpr uint32_t address() const { return address_; }                          \
    PIC32_LAYOUT_##layout(PIC32_DECLARE_FIELD, ~) uint32_t address_;                 \
  };
PIC32_LAYOUTS(PIC32_DEFINE_LAYOUT)
#undef PIC32_DEFINE_LAYOUT
#undef PIC32_INIT_FIELD
#undef PIC32_DECLARE_FIELD

#define PIC32_ALIASES_kNone(name, address)
#define PIC32_ALIASES_kClrSetInv(name, address)            \
  inline constexpr Sfr name##CLR{(address) + kClrOffset}; \
  inline constexpr Sfr name##SET{(address) + kSetOffset}; \
  inline constexpr Sfr name##INV{(address) + kInvOffset};
#define PIC32_DEFINE_SFR(name, address, aliases, reset, layout) \
  inline constexpr Sfr name{address};                           \
  inline constexpr layout##bits_t name##bits{address};          \
  PIC32_ALIASES_##aliases(name, address)
PIC32_SFR_LIST(PIC32_DEFINE_SFR)
#undef PIC32_DEFINE_SFR
#undef PIC32_ALIASES_kClrSetInv
#undef PIC32_ALIASES_kNone

}  // namespace pic32
