/*
 * Models the interrupt flags, enables and priorities as registers on the bus, and picks the
 * request to serve. Raise and Clear change flag bits; UpdatePending, the observer of the flag and
 * enable registers, condenses them into any_pending_, and Highest does the full search with
 * priorities. Writes to a flag register also pass through AfterFlagWrite, which sets a persistent
 * source's flag again while its condition holds. The registers hold the state, so nothing here
 * keeps a separate list of requests.
 */
#include "sim/core/interrupt_controller.h"

#include "pic32/vectors.h"

namespace sim {

namespace {

// Each source's vector and whether it is persistent, by its number from the register
// list (pic32/vectors.h).
constexpr std::array<IrqSource, kIrqCount> Sources() {
  // Numbers that the list does not name keep a value-initialised entry.
  std::array<IrqSource, kIrqCount> sources{};
#define PIC32_SOURCE_ROW(name, vector, persistent) sources[pic32::Irq::name] = {#name, pic32::vectors::vector, persistent};
  PIC32_INTERRUPT_SOURCES(PIC32_SOURCE_ROW)
#undef PIC32_SOURCE_ROW
  // No flag bit on this device, so no Irq name.
  sources[35] = {"USB", pic32::vectors::kUsb, true};
  sources[47] = {"CNC", pic32::vectors::kChangeNotice, true};
  return sources;
}

}  // namespace

const std::array<IrqSource, kIrqCount> kIrqSources = Sources();

namespace {
namespace fields = pic32::fields;
constexpr uint32_t kIfsImplemented[] = {fields::IFS0::kImplemented, fields::IFS1::kImplemented};
constexpr uint32_t kIpcImplemented[] = {
    fields::IPC0::kImplemented, fields::IPC1::kImplemented, fields::IPC2::kImplemented, fields::IPC3::kImplemented,
    fields::IPC4::kImplemented, fields::IPC5::kImplemented, fields::IPC6::kImplemented, fields::IPC7::kImplemented,
    fields::IPC8::kImplemented, fields::IPC9::kImplemented, fields::IPC10::kImplemented};
}  // namespace

// The write callbacks and observers registered here hold this object's address, so it must not
// move or be destroyed while the bus can still call them.
InterruptController::InterruptController(Bus& bus) {
  intcon_ = &bus.Define("INTCON", {.write_mask = fields::INTCON::kImplemented, .reset_mask = fields::INTCON::kImplemented});
  // A zero write mask makes this register read-only to the firmware.
  intstat_ = &bus.Define("INTSTAT", {.write_mask = 0, .reset_mask = fields::INTSTAT::kImplemented});
  bus.Define("IPTMR");
  static const char* const kIfs[] = {"IFS0", "IFS1"};
  static const char* const kIec[] = {"IEC0", "IEC1"};
  for (int word = 0; word < 2; ++word) {
    const uint32_t implemented = kIfsImplemented[word];
    ifs_[word] = &bus.Define(kIfs[word], {.write_mask = implemented,
                                          .reset_mask = implemented,
                                          .written = [this, word](uint32_t old_value, uint32_t new_value) {
                                            AfterFlagWrite(word, old_value, new_value);
                                          }});
    iec_[word] = &bus.Define(kIec[word], {.write_mask = implemented, .reset_mask = implemented});
  }
  for (int word = 0; word < 2; ++word) {
    ifs_[word]->set_observer(&InterruptController::UpdatePending, this);
    iec_[word]->set_observer(&InterruptController::UpdatePending, this);
  }
  static const char* const kIpc[] = {"IPC0", "IPC1", "IPC2", "IPC3", "IPC4", "IPC5",
                                     "IPC6", "IPC7", "IPC8", "IPC9", "IPC10"};
  for (int i = 0; i < 11; ++i) {
    const uint32_t implemented = kIpcImplemented[i];
    ipc_[i] = &bus.Define(kIpc[i], {.write_mask = implemented, .reset_mask = implemented});
  }
}

// Sources are numbered across both words: irq 35 is bit 3 of IFS1. Raising sets only the flag;
// whether it leads to a request depends on the enable bit and the priority.
void InterruptController::Raise(int irq) { ifs_[irq / 32]->SetBits(1u << (irq % 32)); }
void InterruptController::Clear(int irq) { ifs_[irq / 32]->ClearBits(1u << (irq % 32)); }
bool InterruptController::Flag(int irq) const { return ifs_[irq / 32]->Test(1u << (irq % 32)); }
bool InterruptController::Enabled(int irq) const { return iec_[irq / 32]->Test(1u << (irq % 32)); }

void InterruptController::SetCondition(int irq, std::function<bool()> condition) {
  conditions_[irq] = std::move(condition);
}

// Static with an untyped argument so that it can serve as a plain function pointer. Priorities are
// not looked at: an enabled, flagged source of priority 0 sets any_pending_, although Highest
// returns nothing for it.
void InterruptController::UpdatePending(void* self) {
  auto& ic = *static_cast<InterruptController*>(self);
  ic.any_pending_ = ((ic.ifs_[0]->value() & ic.iec_[0]->value()) | (ic.ifs_[1]->value() & ic.iec_[1]->value())) != 0;
}

// Only bits going from 1 to 0 matter: old 1010 and new 0010 leave 1000 in `cleared`. A persistent
// source whose condition still holds gets its flag back at once, so clearing it sticks only after
// the cause is gone. Sources without a condition stay cleared.
void InterruptController::AfterFlagWrite(int word, uint32_t old_value, uint32_t new_value) {
  uint32_t cleared = old_value & ~new_value;
  while (cleared != 0) {
    const int bit = __builtin_ctz(cleared);
    cleared &= cleared - 1;
    const int irq = word * 32 + bit;
    if (kIrqSources[irq].persistent && conditions_[irq] && conditions_[irq]()) Raise(irq);
  }
}

// Four vectors share a register, one byte each, with the priority above two sub-priority bits.
// Vector 5 is in IPC1 at bits 10 to 12.
int InterruptController::VectorPriority(int vector) const {
  return static_cast<int>((ipc_[vector / 4]->value() >> (8 * (vector % 4) + 2)) & 7u);
}

std::optional<InterruptRequest> InterruptController::Highest() const {
  // Priority and sub-priority as one rank; IRQs are visited in natural order, so only
  // a strictly better request replaces.
  int best_irq = -1;
  uint32_t best_rank = 0;
  for (int word = 0; word < 2; ++word) {
    for (uint32_t pending = ifs_[word]->value() & iec_[word]->value(); pending != 0; pending &= pending - 1) {
      const int irq = word * 32 + __builtin_ctz(pending);
      const int vector = kIrqSources[irq].vector;
      // Five bits, priority times 4 plus sub-priority: priority 3 with sub-priority 2 ranks 14,
      // below priority 4 with sub-priority 0 at 16.
      const uint32_t rank = (ipc_[vector / 4]->value() >> (8 * (vector % 4))) & 0x1Fu;
      // Priority 0 disables a source whatever its sub-priority; without the second test, rank 3
      // would win over nothing. Equal ranks keep the lower irq number.
      if (rank > best_rank && (rank >> 2) != 0) {
        best_rank = rank;
        best_irq = irq;
      }
    }
  }
  if (best_irq < 0) return std::nullopt;
  return InterruptRequest{best_irq, kIrqSources[best_irq].vector, static_cast<int>(best_rank >> 2),
                          static_cast<int>(best_rank & 3u)};
}

}  // namespace sim
