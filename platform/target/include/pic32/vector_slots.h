// The interrupt vectors of the target image, built at compile time from the one
// interrupt-map table. Every one of the 44 vector entries (vectors.S) loads the address
// of its slot and jumps to the common interrupt entry (interrupt_entry.S), which saves
// the context, raises the priority to the slot's level and calls the slot's handler.
// Vectors without a binding keep the default slot: a software reset at level 7.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pic32/image.h"

extern "C" [[noreturn]] void pic32_software_reset();  // exceptions.S

namespace pic32::target {

// Layout known to interrupt_entry.S: handler at offset 0, level at offset 4.
struct VectorSlot {
  InterruptHandler handler;
  uint32_t level;
};

struct VectorSlots {
  VectorSlot slot[kVectorCount];
};

constexpr uint32_t kDefaultVectorLevel = 7;

constexpr VectorSlots DefaultVectorSlots() {
  VectorSlots slots{};
  for (VectorSlot& slot : slots.slot) slot = {pic32_software_reset, kDefaultVectorLevel};
  return slots;
}

template <size_t N>
constexpr VectorSlots BuildVectorSlots(const InterruptBinding (&map)[N]) {
  VectorSlots slots = DefaultVectorSlots();
  for (const InterruptBinding& binding : map) slots.slot[binding.vector] = {binding.handler, binding.level};
  return slots;
}

// Each vector at most once, with a handler and a level 1 to 7.
template <size_t N>
constexpr bool IsValidInterruptMap(const InterruptBinding (&map)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (map[i].vector >= kVectorCount || map[i].level < 1 || map[i].level > 7 || map[i].handler == nullptr) {
      return false;
    }
    for (size_t j = i + 1; j < N; ++j) {
      if (map[j].vector == map[i].vector) return false;
    }
  }
  return true;
}

}  // namespace pic32::target

// The slots the vector entries read; an image without an interrupt map gets the default
// (weak) definition in default_vector_slots.cpp.
extern "C" const pic32::target::VectorSlots pic32_vector_slots;
