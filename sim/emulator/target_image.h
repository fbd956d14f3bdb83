// The image for the chip (leader.elf) as the emulator runs it: the contents of program
// flash and boot flash, from every loadable segment at its physical address, with the
// CP0 moves that Unicorn cannot serve rewritten (mips_code.h), the configuration words,
// and the symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "elf_image.h"
#include "pic32/image.h"
#include "pic32/memory_map.h"

namespace sim::emulator {

// The chip's memory map (pic32/memory_map.h). Physical: KSEG0 and KSEG1 addresses to
// physical ones; others (kuseg, kseg2/3) are returned as they are, as the fixed mapping
// of the M4K does with Status.ERL = 1.
using PhysicalRegion = pic32::memory::Region;
inline constexpr PhysicalRegion kRam = pic32::memory::kRam;
inline constexpr PhysicalRegion kProgramFlash = pic32::memory::kProgramFlash;
inline constexpr PhysicalRegion kBootFlash = pic32::memory::kBootFlash;
inline constexpr PhysicalRegion kSfrWindow = pic32::memory::kSfr;
using pic32::memory::Physical;

class TargetImage {
 public:
  // Loads the ELF file; null with `error` set when it is not an image for the chip.
  static std::unique_ptr<TargetImage> Load(const std::string& path, std::string& error);
  // The same for the bytes of a file, `name` standing for its path in messages.
  static std::unique_ptr<TargetImage> Parse(std::vector<uint8_t> bytes, const std::string& name, std::string& error);

  const std::string& path() const { return path_; }
  const std::vector<uint8_t>& program_flash() const { return program_flash_; }
  const std::vector<uint8_t>& boot_flash() const { return boot_flash_; }
  const pic32::DeviceConfig& device_config() const { return device_config_; }
  // Where the image's code moves CP0 registers that now go to the CP0 page.
  const std::vector<uint32_t>& rewritten_moves() const { return rewritten_moves_; }

  std::optional<uint32_t> Symbol(const std::string& name) const;
  // The function containing `address`, if the symbol table knows it.
  const image::Symbol* FunctionAt(uint32_t address) const;
  // The live static data (.data and .bss), from the linker's symbols.
  uint32_t data_start() const { return data_start_; }
  uint32_t bss_end() const { return bss_end_; }
  uint32_t stack_top() const { return stack_top_; }
  const image::ElfImage& elf() const { return elf_; }

 private:
  TargetImage() = default;
  bool Place(const image::Segment& segment, std::string& error);
  void RewriteCp0Moves();
  uint8_t* FlashByte(uint32_t physical, uint32_t size);

  std::string path_;
  image::ElfImage elf_;
  std::vector<uint8_t> program_flash_ = std::vector<uint8_t>(kProgramFlash.size, 0xFF);
  std::vector<uint8_t> boot_flash_ = std::vector<uint8_t>(kBootFlash.size, 0xFF);
  pic32::DeviceConfig device_config_{};
  std::vector<uint32_t> rewritten_moves_;
  uint32_t data_start_ = 0x80000000u;
  uint32_t bss_end_ = 0x80000000u;
  uint32_t stack_top_ = 0x80010000u;
};

}  // namespace sim::emulator
