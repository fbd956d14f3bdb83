/*
 * Builds the flash contents the emulator runs from an ELF file. Parse copies the file bytes of
 * each segment into two arrays that start as erased flash, checks that no section was left behind,
 * then reads the reset word, configuration words and linker symbols. The CP0 moves are patched
 * last and in the flash arrays only, so the ELF object keeps the original words. A failure returns
 * null with the reason in error.
 */
#include "sim/emulator/target_image.h"

#include <cstring>

#include "sim/emulator/mips_code.h"

namespace sim::emulator {
namespace {

constexpr uint32_t kResetVector = pic32::memory::kResetVector;
constexpr uint32_t kDeviceConfigOffset = 0xBF0u;  // DEVCFG3 .. DEVCFG0 at the end of boot flash

// Compares by subtraction because address + size can wrap: 0xFFFFFFF0 + 0x20 gives 0x10. The size
// test comes before region.size - size so that this cannot go below zero.
bool Inside(const PhysicalRegion& region, uint32_t address, uint32_t size) {
  return address >= region.base && size <= region.size && address - region.base <= region.size - size;
}

// Whether the section's bytes are all file bytes of the segment (in 64 bits: the
// fields of a crafted file may sum past 2^32).
bool InSegment(const image::Section& section, const image::Segment& segment) {
  return section.address >= segment.virtual_address &&
         uint64_t{section.address - segment.virtual_address} + section.size <= segment.file_size;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

std::unique_ptr<TargetImage> TargetImage::Load(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!image::ReadElfFile(path, bytes, error)) return nullptr;
  return Parse(std::move(bytes), path, error);
}

std::unique_ptr<TargetImage> TargetImage::Parse(std::vector<uint8_t> bytes, const std::string& path, std::string& error) {
  std::unique_ptr<TargetImage> image(new TargetImage);
  image->path_ = path;
  image->elf_ = image::ElfImage::Parse(std::move(bytes), path, error);
  if (!error.empty()) return nullptr;
  if (image->elf_.header().e_type != ET_EXEC) {
    error = path + " is not an executable image";
    return nullptr;
  }
  for (const image::Segment& segment : image->elf_.segments()) {
    if (!image->Place(segment, error)) return nullptr;
  }
  // Every allocated section with contents must have come with a segment: a section the
  // linker left out of the program headers (jump tables in .rodata) would read as
  // erased flash.
  for (const image::Section& section : image->elf_.sections()) {
    if ((section.flags & SHF_ALLOC) == 0 || section.type == SHT_NOBITS || section.size == 0) continue;
    bool loaded = false;
    for (const image::Segment& segment : image->elf_.segments()) loaded |= InSegment(section, segment);
    if (!loaded) {
      error = path + ": section " + image::Printable(section.name) + " at " + Hex(section.address) + " is in no loadable segment";
      return nullptr;
    }
  }
  // Boot flash starts filled with 0xFF, so all ones in its first word means no segment put code
  // there.
  uint32_t reset_word;
  std::memcpy(&reset_word, image->boot_flash_.data(), 4);
  if (reset_word == 0xFFFFFFFFu) {
    error = path + ": no code at the reset vector " + Hex(kResetVector);
    return nullptr;
  }
  std::memcpy(&image->device_config_, image->boot_flash_.data() + kDeviceConfigOffset, sizeof image->device_config_);
  // A symbol the image lacks leaves its default: data_start and bss_end both at 0x80000000, an
  // empty range, and the stack top at 0x80010000.
  if (auto start = image->Symbol("_data_start")) image->data_start_ = *start;
  if (auto end = image->Symbol("_bss_end")) image->bss_end_ = *end;
  if (auto top = image->Symbol("_stack_top")) image->stack_top_ = *top;
  image->RewriteCp0Moves();
  return image;
}

bool TargetImage::Place(const image::Segment& segment, std::string& error) {
  // A segment without file bytes, such as one holding only .bss, may lie in RAM, so it is accepted
  // before the flash check.
  if (segment.file_size == 0) return true;
  uint8_t* destination = FlashByte(segment.physical_address, segment.file_size);
  if (destination == nullptr) {
    error = path_ + ": a segment of " + std::to_string(segment.file_size) + " bytes at physical " +
            Hex(segment.physical_address) + " is outside program flash and boot flash";
    return false;
  }
  const std::vector<uint8_t> bytes = elf_.SegmentBytes(segment);
  std::memcpy(destination, bytes.data(), bytes.size());
  return true;
}

uint8_t* TargetImage::FlashByte(uint32_t physical, uint32_t size) {
  if (Inside(kProgramFlash, physical, size)) return &program_flash_[physical - kProgramFlash.base];
  if (Inside(kBootFlash, physical, size)) return &boot_flash_[physical - kBootFlash.base];
  return nullptr;
}

void TargetImage::RewriteCp0Moves() {
  for (const image::Section& section : elf_.sections()) {
    if ((section.flags & SHF_EXECINSTR) == 0 || (section.flags & SHF_ALLOC) == 0) continue;
    for (const image::Segment& segment : elf_.segments()) {
      if (!InSegment(section, segment)) continue;
      // The section keeps its distance from the segment's start: virtual 0x9D001200 in a segment
      // at virtual 0x9D001000 and physical 0x1D001000 is at physical 0x1D001200.
      const uint32_t physical = segment.physical_address + (section.address - segment.virtual_address);
      // Place() has put the whole segment in flash, so the section is there too.
      uint8_t* const code = FlashByte(physical, section.size);
      if (code == nullptr) break;
      for (uint32_t offset = 0; offset + 4 <= section.size; offset += 4) {
        uint8_t* const at = code + offset;
        uint32_t word;
        std::memcpy(&word, at, 4);
        // For example mtc0 from register 8 to (13, 0), 0x40886800, becomes the store 0xAC08F1A0. A
        // replaced word is no longer a CP0 move, so meeting it again changes and records nothing.
        if (const std::optional<uint32_t> replacement = RewriteCp0Move(word)) {
          std::memcpy(at, &*replacement, 4);
          rewritten_moves_.push_back(section.address + offset);
        }
      }
      break;
    }
  }
}

std::optional<uint32_t> TargetImage::Symbol(const std::string& name) const {
  if (const std::optional<image::Symbol> symbol = elf_.FindSymbol(name)) return symbol->value;
  return std::nullopt;
}

// The end is exclusive: a function at 0x9D000100 of size 0x20 covers up to 0x9D00011F. A symbol of
// size 0 matches no address, and where ranges overlap the first in table order is returned.
const image::Symbol* TargetImage::FunctionAt(uint32_t address) const {
  for (const image::Symbol& symbol : elf_.symbols()) {
    if (symbol.type == STT_FUNC && address >= symbol.value && address - symbol.value < symbol.size) return &symbol;
  }
  return nullptr;
}

}  // namespace sim::emulator
