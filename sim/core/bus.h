// The data bus of the chip as the firmware sees it: the SFR window, where every
// register is served by the peripheral model that declared it, and the memories.
//
// A model declares each of its registers with Define(): the name from the register list
// (address, alias words and reset value come from there), the bits the firmware may
// write, and hooks for reads with side effects and for writes. The bus resolves the
// CLR/SET/INV words and the access modes of the bits, so a model sees one write with the
// old and the new value.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pic32/memory_map.h"
#include "pic32/sfr_info.h"

namespace sim {

struct RegisterSpec {
  uint32_t write_mask = 0xFFFFFFFFu;  // bits a firmware write can change; the others are read-only
  uint32_t reset_mask = 0xFFFFFFFFu;  // implemented bits (reads of others give 0)
  // Bits of `write_mask` that a write can clear but not set (the hardware sets them).
  uint32_t clear_only = 0;
  // Bits of `write_mask` that a write leaves as they are while `locked` holds, given
  // the value before the write and the value it would give.
  uint32_t lock_bits = 0;
  std::function<bool(uint32_t old_value, uint32_t new_value)> locked;
  // What a read returns, given the stored value; default: the stored value.
  std::function<uint32_t(uint32_t stored)> read;
  // For a register with a `read`: what a read would return now, without making it, or
  // false when the read would change something (pop a FIFO, clear a status) or its value
  // depends on time. Without it such a register cannot be peeked.
  std::function<bool(uint32_t stored, uint32_t& value)> peek;
  // Called after every firmware write (base word or alias) with the stored value before
  // and after it, the access modes applied.
  std::function<void(uint32_t old_value, uint32_t new_value)> written;
};

class Register {
 public:
  Register(const pic32::SfrInfo& info, RegisterSpec spec) : info_(info), spec_(std::move(spec)) {
    value_ = info.reset & spec_.reset_mask;
    if (!spec_.read) source_ = &value_;
  }
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  const pic32::SfrInfo& info() const { return info_; }
  const char* name() const { return info_.name; }
  uint32_t address() const { return info_.address; }

  // The stored value, as the model keeps it (status bits included).
  uint32_t value() const { return value_; }
  void set_value(uint32_t value) {
    value_ = value & spec_.reset_mask;
    if (observer_ != nullptr) observer_(observer_context_);
  }
  void SetBits(uint32_t bits) { set_value(value_ | bits); }
  void ClearBits(uint32_t bits) { set_value(value_ & ~bits); }
  void AssignBits(uint32_t bits, bool on) { on ? SetBits(bits) : ClearBits(bits); }
  bool Test(uint32_t bits) const { return (value_ & bits) == bits; }

  void Reset() { set_value(info_.reset); }

  // Told after every store of the value, however it is made: for a model that keeps a
  // summary of several registers up to date.
  void set_observer(void (*observer)(void* context), void* context) {
    observer_ = observer;
    observer_context_ = context;
  }

  // Firmware accesses, as the bus delivers them.
  uint32_t FirmwareRead() { return source_ != nullptr ? *source_ & spec_.reset_mask : spec_.read(value_) & spec_.reset_mask; }
  // For a register with a `read`: while `word` is set, a read gives that word (kept up to
  // date by its model: a port's pins) without calling `read`, which has nothing else to
  // do meanwhile; null goes back to `read`.
  void set_read_source(const uint32_t* word) {
    if (spec_.read) source_ = word;
  }
  // What FirmwareRead would return, if that is known without making it (RegisterSpec::peek).
  bool Peek(uint32_t& value) const {
    if (source_ != nullptr) {
      value = *source_ & spec_.reset_mask;
      return true;
    }
    if (!spec_.peek || !spec_.peek(value_, value)) return false;
    value &= spec_.reset_mask;
    return true;
  }
  void FirmwareWrite(uint32_t written_bits, uint32_t alias_offset);

 private:
  const pic32::SfrInfo& info_;
  RegisterSpec spec_;
  uint32_t value_ = 0;
  const uint32_t* source_ = nullptr;  // what a read returns, if not `read`'s result
  void (*observer_)(void* context) = nullptr;
  void* observer_context_ = nullptr;
};

enum class BusStatus : uint8_t { kOk, kBusError };

struct BusRead {
  uint32_t value;
  BusStatus status;
};

// An access to an SFR address that no model serves.
struct UnmodelledAccess {
  uint32_t address;
  bool write;
  uint32_t value;
};

class Bus {
 public:
  static constexpr uint32_t kSfrBase = pic32::memory::Kseg1(pic32::memory::kSfr.base);
  static constexpr uint32_t kSfrSize = pic32::memory::kSfr.size;
  static_assert((kSfrSize & (kSfrSize - 1)) == 0, "the window test in Read() needs a power of two");

  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Declares a register of the list by its name; aborts on an unknown or doubly
  // declared name, which is a fault in a model.
  Register& Define(const char* name, RegisterSpec spec = {});
  Register* Find(const char* name);

  // A read of a declared register's own word takes the short way: one test for an
  // aligned address in the SFR window, one table load.
  BusRead Read(uint32_t address) {
    const uint32_t offset = address - kSfrBase;
    if ((offset & (~(kSfrSize - 1) | 3u)) == 0) {
      if (Register* reg = own_word_[offset / 4]) return {reg->FirmwareRead(), BusStatus::kOk};
    }
    return ReadOther(address);
  }
  BusStatus Write(uint32_t address, uint32_t value);
  // What a read of the address would return now, without making it: false where it is
  // not known without its side effects (a register whose reads change things, an
  // unmodelled or unmapped address).
  bool Peek(uint32_t address, uint32_t& value) const;

  // The register name of an address, with CLR/SET/INV for alias words, or "" for an
  // address of the SFR window that no register has.
  const char* NameOf(uint32_t address) const;

  // Every declared register back to its reset value; RAM keeps its content.
  void ResetRegisters();

  // Boot flash content (configuration words at its end).
  void LoadBootFlash(uint32_t offset, const void* data, size_t size);

  const std::vector<UnmodelledAccess>& unmodelled_accesses() const { return unmodelled_; }

 private:
  struct Slot {
    Register* reg = nullptr;           // null: listed register that no model declared
    const pic32::SfrInfo* info = nullptr;
    uint32_t alias_offset = 0;         // 0 for the register itself
    const char* name = "";
  };

  const Slot* SlotOf(uint32_t address) const;
  BusRead ReadOther(uint32_t address);
  uint8_t* MemoryOf(uint32_t address, bool write);

  std::vector<uint16_t> slot_of_word_;  // SFR window word -> index into slots_ (0: none)
  std::vector<Register*> own_word_;      // SFR window word -> the register whose own word it is
  std::vector<Slot> slots_;
  std::deque<Register> registers_;
  std::deque<std::string> names_;
  std::vector<UnmodelledAccess> unmodelled_;
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> boot_flash_;
};

}  // namespace sim
