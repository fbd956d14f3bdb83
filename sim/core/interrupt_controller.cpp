#include "sim/core/interrupt_controller.h"

namespace sim {

const std::array<IrqSource, kIrqCount> kIrqSources = {{
    {"CT", 0, false},      {"CS0", 1, false},    {"CS1", 2, false},    {"INT0", 3, false},
    {"T1", 4, false},      {"IC1E", 5, true},    {"IC1", 5, true},     {"OC1", 6, false},
    {"INT1", 7, false},    {"T2", 8, false},     {"IC2E", 9, true},    {"IC2", 9, true},
    {"OC2", 10, false},    {"INT2", 11, false},  {"T3", 12, false},    {"IC3E", 13, true},
    {"IC3", 13, true},     {"OC3", 14, false},   {"INT3", 15, false},  {"T4", 16, false},
    {"IC4E", 17, true},    {"IC4", 17, true},    {"OC4", 18, false},   {"INT4", 19, false},
    {"T5", 20, false},     {"IC5E", 21, true},   {"IC5", 21, true},    {"OC5", 22, false},
    {"AD1", 23, true},     {"FSCM", 24, false},  {"RTCC", 25, false},  {"FCE", 26, false},
    {"CMP1", 27, false},   {"CMP2", 28, false},  {"CMP3", 29, false},  {"USB", 30, true},
    {"SPI1E", 31, true},   {"SPI1RX", 31, true}, {"SPI1TX", 31, true}, {"U1E", 32, true},
    {"U1RX", 32, true},    {"U1TX", 32, true},   {"I2C1B", 33, true},  {"I2C1S", 33, true},
    {"I2C1M", 33, true},   {"CNA", 34, true},    {"CNB", 34, true},    {"CNC", 34, true},
    {"PMP", 35, true},     {"PMPE", 35, true},   {"SPI2E", 36, true},  {"SPI2RX", 36, true},
    {"SPI2TX", 36, true},  {"U2E", 37, true},    {"U2RX", 37, true},   {"U2TX", 37, true},
    {"I2C2B", 38, true},   {"I2C2S", 38, true},  {"I2C2M", 38, true},  {"CTMU", 39, true},
    {"DMA0", 40, false},   {"DMA1", 41, false},  {"DMA2", 42, false},  {"DMA3", 43, false},
}};

namespace {
// IRQ 35 (USB) and 47 (port C) do not exist on this device; IPC7's USB slot neither.
constexpr uint32_t kIfs1Implemented = ~((1u << 3) | (1u << 15));
constexpr uint32_t kIpcImplemented = 0x1F1F1F1Fu;
}  // namespace

InterruptController::InterruptController(Bus& bus) {
  intcon_ = &bus.Define("INTCON", {.write_mask = 0x171Fu, .reset_mask = 0x171Fu});
  intstat_ = &bus.Define("INTSTAT", {.write_mask = 0, .reset_mask = 0x073Fu});
  bus.Define("IPTMR");
  static const char* const kIfs[] = {"IFS0", "IFS1"};
  static const char* const kIec[] = {"IEC0", "IEC1"};
  for (int word = 0; word < 2; ++word) {
    const uint32_t implemented = word == 1 ? kIfs1Implemented : 0xFFFFFFFFu;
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
    const uint32_t implemented = i == 7 ? (kIpcImplemented & ~0x001F0000u) : kIpcImplemented;
    ipc_[i] = &bus.Define(kIpc[i], {.write_mask = implemented, .reset_mask = implemented});
  }
}

void InterruptController::Raise(int irq) { ifs_[irq / 32]->SetBits(1u << (irq % 32)); }
void InterruptController::Clear(int irq) { ifs_[irq / 32]->ClearBits(1u << (irq % 32)); }
bool InterruptController::Flag(int irq) const { return ifs_[irq / 32]->Test(1u << (irq % 32)); }
bool InterruptController::Enabled(int irq) const { return iec_[irq / 32]->Test(1u << (irq % 32)); }

void InterruptController::SetCondition(int irq, std::function<bool()> condition) {
  conditions_[irq] = std::move(condition);
}

void InterruptController::UpdatePending(void* self) {
  auto& ic = *static_cast<InterruptController*>(self);
  ic.any_pending_ = ((ic.ifs_[0]->value() & ic.iec_[0]->value()) | (ic.ifs_[1]->value() & ic.iec_[1]->value())) != 0;
}

void InterruptController::AfterFlagWrite(int word, uint32_t old_value, uint32_t new_value) {
  uint32_t cleared = old_value & ~new_value;
  while (cleared != 0) {
    const int bit = __builtin_ctz(cleared);
    cleared &= cleared - 1;
    const int irq = word * 32 + bit;
    if (kIrqSources[irq].persistent && conditions_[irq] && conditions_[irq]()) Raise(irq);
  }
}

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
      const uint32_t rank = (ipc_[vector / 4]->value() >> (8 * (vector % 4))) & 0x1Fu;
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
