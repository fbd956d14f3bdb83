// Fuzz target: the image for the chip as --image loads it (an ELF file).
//
// The input is a whole file. Whatever its fields say, the loader either refuses it with
// one line that names the file, or gives an image whose every loadable segment lies in
// program flash or boot flash, whose every allocated section with contents lies in a
// segment, whose rewritten CP0 moves lie in code, and whose configuration words are the
// last words of boot flash. An accepted image is then run for 100 us on the emulated
// core: whatever code it holds, it may reset the chip but not crash the simulator.
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_checks.h"
#include "sim/chip/chip.h"
#include "sim/core/clock_tree.h"
#include "sim/emulator/emulator.h"
#include "sim/emulator/target_image.h"

namespace {

using fuzz::Broken;
using sim::emulator::TargetImage;

const std::string kName = "image.elf";

bool InFlash(uint32_t physical, uint64_t size) {
  for (const sim::emulator::PhysicalRegion& region : {sim::emulator::kProgramFlash, sim::emulator::kBootFlash}) {
    if (physical >= region.base && physical - region.base + size <= region.size) return true;
  }
  return false;
}

void CheckImage(const TargetImage& image) {
  const image::ElfImage& elf = image.elf();
  for (const image::Segment& segment : elf.segments()) {
    if (segment.file_size > 0 && !InFlash(segment.physical_address, segment.file_size)) {
      Broken("every loaded segment lies in flash", std::to_string(segment.physical_address));
    }
  }
  for (const image::Section& section : elf.sections()) {
    if ((section.flags & SHF_ALLOC) == 0 || section.type == SHT_NOBITS || section.size == 0) continue;
    bool inside = false;
    for (const image::Segment& segment : elf.segments()) {
      inside |= section.address >= segment.virtual_address &&
                uint64_t{section.address} - segment.virtual_address + section.size <= segment.file_size;
    }
    if (!inside) Broken("every allocated section lies in a segment", section.name);
  }
  for (const uint32_t move : image.rewritten_moves()) {
    bool in_code = false;
    for (const image::Section& section : elf.sections()) {
      in_code |= (section.flags & SHF_EXECINSTR) != 0 && move >= section.address &&
                 uint64_t{move} - section.address + 4 <= section.size;
    }
    if (!in_code) Broken("a rewritten CP0 move lies in code", std::to_string(move));
  }
  if (image.program_flash().size() != sim::emulator::kProgramFlash.size ||
      image.boot_flash().size() != sim::emulator::kBootFlash.size) {
    Broken("flash keeps its size", "");
  }
  pic32::DeviceConfig config;
  std::memcpy(&config, image.boot_flash().data() + 0xBF0, sizeof config);
  if (std::memcmp(&config, &image.device_config(), sizeof config) != 0) Broken("the configuration words", "");
}

void RunBriefly(const TargetImage& image) {
  const auto clocks = sim::DeriveClocks(image.device_config());
  if (const auto* refused = std::get_if<sim::ClockError>(&clocks)) {
    fuzz::CheckOneLine("a clock refusal", refused->message);
    return;
  }
  sim::Chip chip(std::get<sim::ClockTree>(clocks),
                 sim::AccessCosts{.bus_access = 0, .cpu_operation = 0, .nop = 0, .interrupt_entry = 0, .interrupt_exit = 0});
  chip.set_fast_forward(false);
  std::string error;
  std::unique_ptr<sim::emulator::Emulator> emulator = sim::emulator::Emulator::Create(chip, image, error);
  if (!emulator) {
    fuzz::CheckOneLine("an emulator refusal", error);
    return;
  }
  emulator->RunUntil(chip.clocks().FromNanoseconds(100'000));  // 100 us
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const std::unique_ptr<TargetImage> image = TargetImage::Parse(std::vector<uint8_t>(data, data + size), kName, error);
  if (!image) {
    if (error.rfind(kName, 0) != 0) Broken("a refusal names the file", error);
    fuzz::CheckOneLine("a refusal", error);
    return 0;
  }
  if (!error.empty()) Broken("an accepted image has no error", error);
  CheckImage(*image);
  RunBriefly(*image);
  return 0;
}
