/*
 * Lets a debugger look into and change the core: registers by number, memory by address,
 * breakpoints and probes. Most registers live in Unicorn, while pc, cause, badvaddr and EPC are
 * read from the emulator's own fields. Breakpoints and probes each keep a list of addresses plus a
 * bit in a shared table of marks, and a change to either list updates both and ends in
 * MarksChanged.
 */
#include "sim/emulator/emulator.h"

#include <unicorn/unicorn.h>

#include <algorithm>

namespace sim::emulator {
namespace {

uint32_t ReadUc(uc_engine* uc, int reg) {
  uint32_t value = 0;
  uc_reg_read(uc, reg, &value);
  return value;
}
void WriteUc(uc_engine* uc, int reg, uint32_t value) { uc_reg_write(uc, reg, &value); }

}  // namespace

// -- the debugger's side -----------------------------------------------------------------

uint32_t Emulator::ReadRegister(int number) {
  // Register 0 reads as zero on MIPS, so Unicorn is not asked for it.
  if (number >= 0 && number < 32) return number == 0 ? 0 : ReadUc(uc_, UC_MIPS_REG_0 + number);
  switch (static_cast<Register>(number)) {
    case Register::kStatus: return ReadUc(uc_, UC_MIPS_REG_CP0_STATUS);
    case Register::kLo: return ReadUc(uc_, UC_MIPS_REG_LO);
    case Register::kHi: return ReadUc(uc_, UC_MIPS_REG_HI);
    case Register::kBadVAddr: return bad_vaddr_;
    case Register::kCause: return cause_;
    case Register::kPc: return pc_;
    case Register::kEpc: return epc_shadow_;
  }
  return 0;
}

void Emulator::WriteRegister(int number, uint32_t value) {
  if (number > 0 && number < 32) {
    WriteUc(uc_, UC_MIPS_REG_0 + number, value);
    return;
  }
  switch (static_cast<Register>(number)) {
    case Register::kStatus: WriteUc(uc_, UC_MIPS_REG_CP0_STATUS, value); break;
    case Register::kLo: WriteUc(uc_, UC_MIPS_REG_LO, value); break;
    case Register::kHi: WriteUc(uc_, UC_MIPS_REG_HI, value); break;
    case Register::kPc: pc_ = value; break;
    // Cause, BadVAddr and EPC can be read above but have no case here: a write to them is dropped
    // without a report.
    default: break;
  }
  BreakLoop();
}

bool Emulator::ReadMemory(uint32_t address, uint8_t* out, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t at = address + i;
    const uint32_t physical = Physical(at);
    // One unsigned comparison checks both ends of the window: an address one below the base wraps
    // to 0xFFFFFFFF, which is not below the size.
    if (physical - kSfrWindow.base < kSfrWindow.size) {
      const BusRead word = chip_.bus().Read(Bus::kSfrBase + ((physical - kSfrWindow.base) & ~3u));
      if (word.status != BusStatus::kOk) return false;
      // The bus gave the whole aligned word, little-endian: for an address ending in binary 10,
      // the shift is 16 and the third byte is kept.
      out[i] = static_cast<uint8_t>(word.value >> ((at & 3u) * 8));
    } else if (uc_mem_read(uc_, physical, &out[i], 1) != UC_ERR_OK) {
      return false;
    }
  }
  return true;
}

bool Emulator::WriteMemory(uint32_t address, const uint8_t* data, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t physical = Physical(address + i);
    if (physical - kRam.base < kRam.size) {
      ram_[physical - kRam.base] = data[i];
    } else {
      return false;  // flash and SFRs are not the debugger's to write byte by byte
    }
  }
  BreakLoop();
  return true;
}

void Emulator::SetBreakpoint(uint32_t address) {
  // An address is listed once however often it is set, so a single clear is enough to remove it.
  if (std::find(breakpoints_.begin(), breakpoints_.end(), address) == breakpoints_.end()) breakpoints_.push_back(address);
  marks_[MarkSlot(address)] |= kMarkBreakpoint;
  MarksChanged();
}

void Emulator::ClearBreakpoint(uint32_t address) {
  breakpoints_.erase(std::remove(breakpoints_.begin(), breakpoints_.end(), address), breakpoints_.end());
  // Different addresses can share a slot, so the bit must stay while another breakpoint still
  // needs it.
  const bool others = std::any_of(breakpoints_.begin(), breakpoints_.end(),
                                  [address](uint32_t at) { return MarkSlot(at) == MarkSlot(address); });
  if (!others) marks_[MarkSlot(address)] &= static_cast<uint8_t>(~kMarkBreakpoint);
  MarksChanged();
}

void Emulator::SetProbe(uint32_t address, Probe probe) {
  // Unlike a breakpoint, a probe is not checked for duplicates: an address may have several.
  probes_.emplace_back(address, std::move(probe));
  marks_[MarkSlot(address)] |= kMarkProbe;
  MarksChanged();
}

void Emulator::ClearProbes() {
  // All probes go together, so no sharing check is needed; breakpoint bits in the same slots are
  // kept.
  for (const auto& [address, probe] : probes_) marks_[MarkSlot(address)] &= static_cast<uint8_t>(~kMarkProbe);
  probes_.clear();
  MarksChanged();
}

}  // namespace sim::emulator
