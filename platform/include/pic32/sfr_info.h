// The register map as data: names, addresses, alias words, reset values and fields.
// Used by the chip model (register names in traces, reset values of registers no model
// covers) and by the tests that check the map against the data sheet.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pic32/sfr_aliases.h"
#include "pic32/sfr_list.h"

namespace pic32 {

enum class Aliases : uint8_t {
  kNone,       // no CLR/SET/INV words
  kClrSetInv,  // CLR at +4, SET at +8, INV at +0xC
};

struct SfrInfo {
  const char* name;
  uint32_t address;
  Aliases aliases;
  uint32_t reset;
  const char* layout;
};

struct FieldInfo {
  const char* layout;
  const char* name;
  uint8_t lsb;
  uint8_t width;
};

#define PIC32_SFR_INFO(name, address, aliases, reset, layout) \
  SfrInfo{#name, address, Aliases::aliases, reset, #layout},
inline constexpr SfrInfo kSfrInfo[] = {PIC32_SFR_LIST(PIC32_SFR_INFO)};
#undef PIC32_SFR_INFO

#define PIC32_FIELD_INFO(layout, name, lsb, width) FieldInfo{#layout, #name, lsb, width},
#define PIC32_LAYOUT_FIELDS(layout) PIC32_LAYOUT_##layout(PIC32_FIELD_INFO, layout)
inline constexpr FieldInfo kFieldInfo[] = {PIC32_LAYOUTS(PIC32_LAYOUT_FIELDS)};
#undef PIC32_LAYOUT_FIELDS
#undef PIC32_FIELD_INFO

// The register description of a name, or nullptr.
constexpr const SfrInfo* FindSfr(const char* name) {
  for (const SfrInfo& info : kSfrInfo) {
    const char* a = info.name;
    const char* b = name;
    while (*a != '\0' && *a == *b) {
      ++a;
      ++b;
    }
    if (*a == *b) return &info;
  }
  return nullptr;
}

}  // namespace pic32
