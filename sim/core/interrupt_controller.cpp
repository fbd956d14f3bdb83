/*
 * Keeps interrupt flags, enables and priorities in bus registers and picks from them the request
 * to take next. An IRQ number selects a flag and enable bit, while a vector selects a priority
 * field; kIrqSources leads from one to the other. Observers on the flag and enable registers
 * refresh any_pending_, the cheap gate in front of Highest. A write that clears flags passes
 * through AfterFlagWrite, which sets a persistent source's flag again if its condition still
 * holds.
 */
#include "sim/core/interrupt_controller.h"

namespace sim {

namespace {

// Each source's vector and whether it is persistent, by its number from the register
// list.
constexpr std::array<IrqSource, kIrqCount> Sources() {
  // Zeroed first, so a number without an entry below would have a null name and vector 0.
  std::array<IrqSource, kIrqCount> sources{};
// The one name serves as both the index constant and the text, so the two cannot drift apart.
#define S(name, vector, persistent) sources[pic32::Irq::name] = {#name, vector, persistent}
  S(CT, 0, false);
  S(CS0, 1, false);
  S(CS1, 2, false);
  S(INT0, 3, false);
  S(T1, 4, false);
  // Sources that share a vector, as these two do, keep separate flags and enables but have one
  // priority and one handler between them.
  S(IC1E, 5, true);
  S(IC1, 5, true);
  S(OC1, 6, false);
  S(INT1, 7, false);
  S(T2, 8, false);
  S(IC2E, 9, true);
  S(IC2, 9, true);
  S(OC2, 10, false);
  S(INT2, 11, false);
  S(T3, 12, false);
  S(IC3E, 13, true);
  S(IC3, 13, true);
  S(OC3, 14, false);
  S(INT3, 15, false);
  S(T4, 16, false);
  S(IC4E, 17, true);
  S(IC4, 17, true);
  S(OC4, 18, false);
  S(INT4, 19, false);
  S(T5, 20, false);
  S(IC5E, 21, true);
  S(IC5, 21, true);
  S(OC5, 22, false);
  S(AD1, 23, true);
  S(FSCM, 24, false);
  S(RTCC, 25, false);
  S(FCE, 26, false);
  S(CMP1, 27, false);
  S(CMP2, 28, false);
  S(CMP3, 29, false);
  sources[35] = {"USB", 30, true};  // no flag bit on this device
  S(SPI1E, 31, true);
  S(SPI1RX, 31, true);
  S(SPI1TX, 31, true);
  S(U1E, 32, true);
  S(U1RX, 32, true);
  S(U1TX, 32, true);
  S(I2C1B, 33, true);
  S(I2C1S, 33, true);
  S(I2C1M, 33, true);
  S(CNA, 34, true);
  S(CNB, 34, true);
  sources[47] = {"CNC", 34, true};  // no flag bit on this device
  S(PMP, 35, true);
  S(PMPE, 35, true);
  S(SPI2E, 36, true);
  S(SPI2RX, 36, true);
  S(SPI2TX, 36, true);
  S(U2E, 37, true);
  S(U2RX, 37, true);
  S(U2TX, 37, true);
  S(I2C2B, 38, true);
  S(I2C2S, 38, true);
  S(I2C2M, 38, true);
  S(CTMU, 39, true);
  S(DMA0, 40, false);
  S(DMA1, 41, false);
  S(DMA2, 42, false);
  S(DMA3, 43, false);
#undef S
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

// Keeps pointers to registers that the bus owns and gives the bus callbacks holding `this`. The
// bus must therefore outlive the controller's use of it, and the controller must stay at one
// address.
InterruptController::InterruptController(Bus& bus) {
  intcon_ = &bus.Define("INTCON", {.write_mask = fields::INTCON::kImplemented, .reset_mask = fields::INTCON::kImplemented});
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
  // UpdatePending reads all four registers, so the observers are attached only after every pointer
  // is set.
  for (int word = 0; word < 2; ++word) {
    ifs_[word]->set_observer(&InterruptController::UpdatePending, this);
    iec_[word]->set_observer(&InterruptController::UpdatePending, this);
  }
  static const char* const kIpc[] = {"IPC0", "IPC1", "IPC2", "IPC3", "IPC4", "IPC5",
                                     "IPC6", "IPC7", "IPC8", "IPC9", "IPC10"};
  // Four vectors to a register, so these eleven cover vectors 0 to 43.
  for (int i = 0; i < 11; ++i) {
    const uint32_t implemented = kIpcImplemented[i];
    ipc_[i] = &bus.Define(kIpc[i], {.write_mask = implemented, .reset_mask = implemented});
  }
}

// The quotient picks the register and the remainder the bit: IRQ 37 is bit 5 of IFS1. The number
// must be 0 to 63, as nothing here checks it.
void InterruptController::Raise(int irq) { ifs_[irq / 32]->SetBits(1u << (irq % 32)); }
void InterruptController::Clear(int irq) { ifs_[irq / 32]->ClearBits(1u << (irq % 32)); }
bool InterruptController::Flag(int irq) const { return ifs_[irq / 32]->Test(1u << (irq % 32)); }
bool InterruptController::Enabled(int irq) const { return iec_[irq / 32]->Test(1u << (irq % 32)); }

// Only stores the condition, replacing any earlier one; it does not raise the flag even if the
// condition holds already. Whatever the function captures must stay alive while it is stored.
void InterruptController::SetCondition(int irq, std::function<bool()> condition) {
  conditions_[irq] = std::move(condition);
}

// Static with an untyped argument to fit the observer's signature. It recomputes from both words,
// so the order of changes does not matter. Priorities are left out: an enabled flag of priority 0
// makes this true although Highest then returns nothing.
void InterruptController::UpdatePending(void* self) {
  auto& ic = *static_cast<InterruptController*>(self);
  ic.any_pending_ = ((ic.ifs_[0]->value() & ic.iec_[0]->value()) | (ic.ifs_[1]->value() & ic.iec_[1]->value())) != 0;
}

void InterruptController::AfterFlagWrite(int word, uint32_t old_value, uint32_t new_value) {
  // Bits that went from 1 to 0. With old 1010 and new 0010 in binary, only bit 3 is left, which is
  // IRQ 3 in word 0 or IRQ 35 in word 1.
  uint32_t cleared = old_value & ~new_value;
  while (cleared != 0) {
    const int bit = __builtin_ctz(cleared);
    cleared &= cleared - 1;
    const int irq = word * 32 + bit;
    // A persistent source with no condition set stays cleared, as does one whose condition has
    // ended.
    if (kIrqSources[irq].persistent && conditions_[irq] && conditions_[irq]()) Raise(irq);
  }
}

// Each vector has one byte, with the priority in the three bits above a two-bit sub-priority.
// Vector 5 is in IPC1 at byte 1, so the shift is 8 + 2 = 10.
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
      // Priority times 4 plus sub-priority: 3 with sub-priority 1 ranks 13, above 3 with 0 (12)
      // and below 4 with 0 (16).
      const uint32_t rank = (ipc_[vector / 4]->value() >> (8 * (vector % 4))) & 0x1Fu;
      // The second test is needed because priority 0 means never taken, yet with sub-priority 3 it
      // would rank 3 and beat the starting 0.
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
