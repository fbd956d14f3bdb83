/*
 * Models the chip's address space: the special function registers word by word, then RAM, program
 * flash and boot flash. The constructor makes a slot for each register word in the chip's table,
 * aliases included, and Define later attaches a model to those slots. Reads and writes look for a
 * slot first, then for memory, and end in a bus error if neither answers. Accesses to register
 * words without a model still succeed, but are listed in unmodelled_.
 */
#include "sim/core/bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pic32/memory_map.h"

namespace sim {
namespace {

constexpr uint32_t kRamPhysical = pic32::memory::kRam.base, kRamSize = pic32::memory::kRam.size;
constexpr uint32_t kFlashPhysical = pic32::memory::kProgramFlash.base, kFlashSize = pic32::memory::kProgramFlash.size;
constexpr uint32_t kBootPhysical = pic32::memory::kBootFlash.base, kBootSize = pic32::memory::kBootFlash.size;

// Never returns, so callers may go on to use what they have just checked, as Define does with
// `info`.
[[noreturn]] void ModelFault(const char* what, const char* name) {
  std::fprintf(stderr, "chip model fault: %s '%s'\n", what, name);
  std::abort();
}

}  // namespace

// With value 0x0C and write mask 0x0F, writing 0xF5 leaves bits 0x05: the plain word gives 0x05,
// CLR 0x08, SET 0x0D and INV 0x09. Bits outside the mask keep their old value in all four cases.
void Register::FirmwareWrite(uint32_t written_bits, uint32_t alias_offset) {
  const uint32_t old_value = value_;
  const uint32_t bits = written_bits & spec_.write_mask;
  uint32_t new_value = old_value;
  switch (alias_offset) {
    case 0: new_value = (old_value & ~spec_.write_mask) | bits; break;
    case pic32::kClrOffset: new_value = old_value & ~bits; break;
    case pic32::kSetOffset: new_value = old_value | bits; break;
    case pic32::kInvOffset: new_value = old_value ^ bits; break;
    default: break;
  }
  // A clear-only bit that was 0 stays 0: with both low bits clear-only, writing 0b11 over 0b01
  // leaves 0b01.
  new_value &= ~(spec_.clear_only & ~old_value);
  // The lock is judged on the old value and the proposed one together; if it holds, the lock bits
  // go back to their old state while the rest of the write goes through.
  if (spec_.lock_bits != 0 && spec_.locked(old_value, new_value)) {
    new_value = (new_value & ~spec_.lock_bits) | (old_value & spec_.lock_bits);
  }
  set_value(new_value);
  // Runs after the value is stored, and also when the write changed nothing.
  if (spec_.written) spec_.written(old_value, value_);
}

Bus::Bus()
    : slot_of_word_(kSfrSize / 4, 0),
      own_word_(kSfrSize / 4, nullptr),
      ram_(kRamSize, 0),
      flash_(kFlashSize, 0xFF),
      boot_flash_(kBootSize, 0xFF) {
  // slot_of_word_ starts out all zero, so a word that the table doesn't name leads to this empty
  // slot.
  slots_.emplace_back();  // index 0: no register
  for (const pic32::SfrInfo& info : pic32::kSfrInfo) {
    const uint32_t words = info.aliases == pic32::Aliases::kClrSetInv ? 4 : 1;
    for (uint32_t i = 0; i < words; ++i) {
      Slot slot;
      slot.info = &info;
      slot.alias_offset = i * 4;
      static const char* const kSuffix[] = {"", "CLR", "SET", "INV"};
      slot.name = names_.emplace_back(std::string(info.name) + kSuffix[i]).c_str();
      // Each alias word has a slot of its own: the SET word (i = 2) lies 8 bytes after the
      // register, two entries further on.
      slot_of_word_[(info.address + i * 4 - kSfrBase) / 4] = static_cast<uint16_t>(slots_.size());
      slots_.push_back(slot);
    }
  }
}

Bus::~Bus() = default;

Register& Bus::Define(const char* name, RegisterSpec spec) {
  const pic32::SfrInfo* info = pic32::FindSfr(name);
  if (info == nullptr) ModelFault("no register named", name);
  Register& reg = registers_.emplace_back(*info, std::move(spec));
  const uint32_t words = info->aliases == pic32::Aliases::kClrSetInv ? 4 : 1;
  for (uint32_t i = 0; i < words; ++i) {
    Slot& slot = slots_[slot_of_word_[(info->address + i * 4 - kSfrBase) / 4]];
    if (i == 0 && slot.reg != nullptr) ModelFault("register declared twice:", name);
    slot.reg = &reg;
    // Alias words stay null here, so this table never takes one for the register itself.
    if (i == 0) own_word_[(info->address - kSfrBase) / 4] = &reg;
  }
  return reg;
}

// Finds registers that Define has attached; one that is merely in the chip's table gives null.
Register* Bus::Find(const char* name) {
  for (Register& reg : registers_) {
    if (std::strcmp(reg.name(), name) == 0) return &reg;
  }
  return nullptr;
}

const Bus::Slot* Bus::SlotOf(uint32_t address) const {
  // The unsigned difference wraps to a huge number for an address below kSfrBase, so one
  // comparison checks both ends. MemoryOf tests its ranges the same way.
  if (address - kSfrBase >= kSfrSize) return nullptr;
  return &slots_[slot_of_word_[(address - kSfrBase) / 4]];
}

uint8_t* Bus::MemoryOf(uint32_t address, bool write) {
  if (address < 0x80000000u || address >= 0xC0000000u) return nullptr;  // kuseg, kseg2/3
  // Dropping the top three bits makes the cached and uncached segments meet: 0x80000010 and
  // 0xA0000010 both give physical 0x10.
  const uint32_t physical = address & 0x1FFFFFFFu;
  if (physical - kRamPhysical < kRamSize) return &ram_[physical - kRamPhysical];
  if (write) return nullptr;  // flash is programmed only through the flash controller
  if (physical - kFlashPhysical < kFlashSize) return &flash_[physical - kFlashPhysical];
  if (physical - kBootPhysical < kBootSize) return &boot_flash_[physical - kBootPhysical];
  return nullptr;
}

BusRead Bus::ReadOther(uint32_t address) {
  if ((address & 3u) != 0) return {0, BusStatus::kBusError};
  if (const Slot* slot = SlotOf(address)) {
    if (slot->reg != nullptr) {
      // Reading an alias word gives no defined value; the model returns 0.
      return {slot->alias_offset == 0 ? slot->reg->FirmwareRead() : 0u, BusStatus::kOk};
    }
    // The register's own word reads as its reset value from the table; an alias or an unnamed word
    // reads as 0.
    const uint32_t value = (slot->info != nullptr && slot->alias_offset == 0) ? slot->info->reset : 0u;
    unmodelled_.push_back({address, false, value});
    return {value, BusStatus::kOk};
  }
  if (uint8_t* memory = MemoryOf(address, false)) {
    uint32_t value;
    std::memcpy(&value, memory, 4);
    return {value, BusStatus::kOk};
  }
  return {0, BusStatus::kBusError};
}

// Reads without leaving a trace in unmodelled_; false means that no value could be had this way.
bool Bus::Peek(uint32_t address, uint32_t& value) const {
  if ((address & 3u) != 0) return false;
  if (const Slot* slot = SlotOf(address)) {
    if (slot->reg == nullptr) return false;  // a read is recorded as unmodelled
    if (slot->alias_offset != 0) {
      value = 0;
      return true;
    }
    return slot->reg->Peek(value);
  }
  if (const uint8_t* memory = const_cast<Bus*>(this)->MemoryOf(address, false)) {
    std::memcpy(&value, memory, 4);
    return true;
  }
  return false;
}

BusStatus Bus::Write(uint32_t address, uint32_t value) {
  if ((address & 3u) != 0) return BusStatus::kBusError;
  if (const Slot* slot = SlotOf(address)) {
    if (slot->reg != nullptr) {
      slot->reg->FirmwareWrite(value, slot->alias_offset);
    } else {
      unmodelled_.push_back({address, true, value});
    }
    return BusStatus::kOk;
  }
  // For a flash address MemoryOf gives null here, so the write ends in a bus error.
  if (uint8_t* memory = MemoryOf(address, true)) {
    std::memcpy(memory, &value, 4);
    return BusStatus::kOk;
  }
  return BusStatus::kBusError;
}

const char* Bus::NameOf(uint32_t address) const {
  const Slot* slot = SlotOf(address);
  return slot != nullptr ? slot->name : "";
}

// RAM, both flashes and the unmodelled_ list are left as they are.
void Bus::ResetRegisters() {
  for (Register& reg : registers_) reg.Reset();
}

void Bus::LoadBootFlash(uint32_t offset, const void* data, size_t size) {
  // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids the
  // overflow that offset + size could have.
  if (offset > boot_flash_.size() || size > boot_flash_.size() - offset) {
    ModelFault("boot flash image outside boot flash", "");
  }
  std::memcpy(&boot_flash_[offset], data, size);
}

}  // namespace sim
