// The library test image on a fresh chip, with no main running: a test calls the
// library's operations through the image's exported names and reads what they wrote in
// the register trace. Register presets go straight onto the bus (not traced).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pic32/sfr_info.h"
#include "sim/chip/chip.h"
#include "sim/peripherals/peripherals.h"

namespace test {

// One register write: the name of the register or alias word, and the value.
struct Write {
  std::string name;
  uint32_t value;
  friend bool operator==(const Write&, const Write&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Write& w) {
    return out << w.name << " = 0x" << std::hex << w.value << std::dec;
  }
};
using Writes = std::vector<Write>;

class LibraryBench : public ::testing::Test {
 protected:
  LibraryBench() : image_(LoadImage("fw_library_bench")), chip(ClocksOf(*image_)) {
    image_->RestoreInitialState();
    image_->Bind(&chip);
    chip.set_register_trace(true);
  }
  ~LibraryBench() override { image_->Bind(nullptr); }

  // An exported operation of the image.
  template <typename Signature>
  std::function<Signature> Op(const char* name) {
    void* symbol = image_->Symbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Signature*>(symbol);
  }

  uint32_t Reg(const char* name) {
    sim::Register* reg = chip.bus().Find(name);
    EXPECT_NE(reg, nullptr) << name;
    return reg != nullptr ? reg->value() : 0;
  }
  // Sets a register as the firmware would, before the operation under test.
  void Preset(const char* name, uint32_t value) {
    const pic32::SfrInfo* info = pic32::FindSfr(name);
    ASSERT_NE(info, nullptr) << name;
    chip.bus().Write(info->address, value);
  }

  // A register access as the firmware makes it (timed and traced).
  uint32_t FirmwareRead(const char* name) { return chip.Read(AddressOf(name)); }
  void FirmwareWrite(const char* name, uint32_t value) { chip.Write(AddressOf(name), value); }
  uint32_t AddressOf(const char* name) {
    // "NAMECLR", "NAMESET", "NAMEINV": the alias word of NAME.
    std::string base(name);
    uint32_t offset = 0;
    for (const auto& [suffix, alias] : {std::pair{"CLR", pic32::kClrOffset}, std::pair{"SET", pic32::kSetOffset},
                                        std::pair{"INV", pic32::kInvOffset}}) {
      if (pic32::FindSfr(name) == nullptr && base.size() > 3 && base.ends_with(suffix)) {
        base.resize(base.size() - 3);
        offset = alias;
      }
    }
    const pic32::SfrInfo* info = pic32::FindSfr(base.c_str());
    EXPECT_NE(info, nullptr) << name;
    return info != nullptr ? info->address + offset : 0;
  }

  // The writes traced since the last call, and whether anything was read.
  Writes TakeWrites() {
    Writes writes;
    for (const sim::RegisterAccess& access : chip.register_trace()) {
      if (access.kind == sim::AccessKind::kWrite) writes.push_back({access.name, access.value});
    }
    chip.ClearRegisterTrace();
    return writes;
  }
  size_t TakeAccessCount() {
    const size_t n = chip.register_trace().size();
    chip.ClearRegisterTrace();
    return n;
  }

  sim::Pins& pins() { return chip.peripherals().pins(); }

 private:
  std::unique_ptr<sim::FirmwareImage> image_;

 protected:
  sim::Chip chip;
};

}  // namespace test
