// Register access for the PIC32MX170F256B, shared by the target and the host build.
//
// A register is a handle holding its address; every access goes through the port's
// BusRead/BusWrite (a volatile load or store on the chip, a call on the chip model on
// the host). A field assignment is a read-modify-write of the whole register, as the
// compiler does for a bit field on the chip.
#pragma once

#include <stdint.h>

#include "pic32/port.h"
#include "pic32/sfr_aliases.h"

namespace pic32 {

// One register, addressed by value so that tables of registers (module selection,
// channel tables) work the same on the chip and on the host.
class Sfr {
 public:
  constexpr explicit Sfr(uint32_t address) : address_(address) {}

  constexpr uint32_t address() const { return address_; }

  uint32_t Read() const { return port::BusRead(address_); }
  void Write(uint32_t value) const { port::BusWrite(address_, value); }

  operator uint32_t() const { return Read(); }  // NOLINT(google-explicit-constructor): reads like a volatile
  const Sfr& operator=(uint32_t value) const {
    Write(value);
    return *this;
  }
  const Sfr& operator|=(uint32_t bits) const {
    Write(Read() | bits);
    return *this;
  }
  const Sfr& operator&=(uint32_t bits) const {
    Write(Read() & bits);
    return *this;
  }
  const Sfr& operator^=(uint32_t bits) const {
    Write(Read() ^ bits);
    return *this;
  }

 private:
  uint32_t address_;
};

// One bit field of a register: bits [Lsb, Lsb + Width).
template <unsigned Lsb, unsigned Width>
class Field {
  static_assert(Width >= 1 && Lsb + Width <= 32, "field outside a 32-bit register");

 public:
  static constexpr unsigned kLsb = Lsb;
  static constexpr unsigned kWidth = Width;
  static constexpr uint32_t kValueMask = Width == 32 ? 0xFFFFFFFFu : (1u << Width) - 1u;
  static constexpr uint32_t kMask = kValueMask << Lsb;

  constexpr explicit Field(uint32_t register_address) : register_address_(register_address) {}

  // The field's bits in place, for writes to the CLR/SET/INV aliases.
  static constexpr uint32_t mask() { return kMask; }
  // A field value shifted into place.
  static constexpr uint32_t value(uint32_t field_value) { return (field_value & kValueMask) << Lsb; }

  uint32_t Read() const { return (port::BusRead(register_address_) >> Lsb) & kValueMask; }
  void Write(uint32_t field_value) const {
    const uint32_t old = port::BusRead(register_address_);
    port::BusWrite(register_address_, (old & ~kMask) | value(field_value));
  }

  operator uint32_t() const { return Read(); }  // NOLINT(google-explicit-constructor)
  const Field& operator=(uint32_t field_value) const {
    Write(field_value);
    return *this;
  }

 private:
  uint32_t register_address_;
};

}  // namespace pic32
