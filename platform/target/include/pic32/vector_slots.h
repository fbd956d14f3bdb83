// The interrupt vectors of the target image, built at compile time from the one
// interrupt-map table. Every one of the 44 vector entries (vectors.S) loads the address
// of its slot into k1 and jumps to the entry the slot names (interrupt_entry.S), which
// saves what the handler needs of the context and calls the slot's handler:
//   - pic32_interrupt_entry: the whole caller-saved context, the priority raised to the
//     slot's level and EXL cleared, so that higher levels nest (levels 1 to 6);
//   - pic32_interrupt_entry_masked: the same context with EXL kept set, for level 7,
//     which nothing can interrupt anyway;
//   - pic32_interrupt_entry_leaf: only the registers a short leaf handler may change,
//     EXL kept set (HandlerFrame::kLeaf, at any level).
// Vectors without a binding go straight to the software reset.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pic32/image.h"

extern "C" {
[[noreturn]] void pic32_software_reset();  // exceptions.S
void pic32_interrupt_entry();
void pic32_interrupt_entry_masked();
void pic32_interrupt_entry_leaf();
}

namespace pic32::target {

using InterruptEntry = void (*)();

// Layout known to vectors.S and interrupt_entry.S: entry at offset 0, handler at 4,
// level at 8.
struct VectorSlot {
  InterruptEntry entry;
  InterruptHandler handler;
  uint32_t level;
};
static_assert(sizeof(VectorSlot) == 12, "vectors.S steps through the slots 12 bytes apart");

struct VectorSlots {
  VectorSlot slot[kVectorCount];
};

constexpr uint32_t kTopLevel = 7;

constexpr VectorSlots DefaultVectorSlots() {
  VectorSlots slots{};
  for (VectorSlot& slot : slots.slot) slot = {pic32_software_reset, pic32_software_reset, kTopLevel};
  return slots;
}

constexpr InterruptEntry EntryFor(const InterruptBinding& binding) {
  if (binding.frame == HandlerFrame::kLeaf) return pic32_interrupt_entry_leaf;
  return binding.level == kTopLevel ? pic32_interrupt_entry_masked : pic32_interrupt_entry;
}

template <size_t N>
constexpr VectorSlots BuildVectorSlots(const InterruptBinding (&map)[N]) {
  VectorSlots slots = DefaultVectorSlots();
  for (const InterruptBinding& binding : map) slots.slot[binding.vector] = {EntryFor(binding), binding.handler, binding.level};
  return slots;
}

// Each vector at most once, with a handler and a level 1 to 7.
template <size_t N>
constexpr bool IsValidInterruptMap(const InterruptBinding (&map)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (map[i].vector >= kVectorCount || map[i].level < 1 || map[i].level > kTopLevel || map[i].handler == nullptr) {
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
