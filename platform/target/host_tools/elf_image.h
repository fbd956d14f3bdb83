// A read-only view of a 32-bit little-endian MIPS ELF image: sections, loadable
// segments and symbols, and reads of words at virtual addresses.
#pragma once

#include <elf.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace image {

struct Section {
  std::string name;
  uint32_t address = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
  uint32_t type = 0;
  uint32_t offset = 0;
};

struct Segment {
  uint32_t virtual_address = 0;
  uint32_t physical_address = 0;
  uint32_t file_size = 0;
  uint32_t memory_size = 0;
  uint32_t offset = 0;
};

struct Symbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  unsigned type = 0;  // STT_*
};

class ElfImage {
 public:
  // Loads the file; `error` is set and the image empty when it is not a 32-bit
  // little-endian MIPS executable.
  static ElfImage Load(const std::string& path, std::string& error);

  const Elf32_Ehdr& header() const { return header_; }
  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<Segment>& segments() const { return segments_; }
  const std::vector<Symbol>& symbols() const { return symbols_; }

  std::optional<Symbol> FindSymbol(const std::string& name) const;
  // Names of the function and object symbols at `address`.
  std::vector<std::string> SymbolsAt(uint32_t address) const;

  // The word at a virtual address in the file contents of a loadable segment.
  std::optional<uint32_t> ReadWord(uint32_t address) const;
  // The file bytes of a segment.
  std::vector<uint8_t> SegmentBytes(const Segment& segment) const;

 private:
  std::vector<uint8_t> file_;
  Elf32_Ehdr header_{};
  std::vector<Section> sections_;
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
};

// Reads an Intel HEX file into a map of absolute address to byte. `error` names the
// first bad line (syntax, checksum, overlapping data) and leaves the map partial.
std::map<uint32_t, uint8_t> ReadIntelHex(const std::string& path, std::string& error);

}  // namespace image
