// A read-only view of a 32-bit little-endian MIPS ELF image: sections, loadable
// segments and symbols, and reads of words at virtual addresses.
#pragma once

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// The largest files the readers take: an image for the chip with its debug information
// is well under a megabyte, its HEX file under one; anything larger (or without end,
// such as /dev/zero) is refused before it is read.
inline constexpr size_t kMaxElfBytes = size_t{16} << 20;
inline constexpr size_t kMaxHexBytes = size_t{4} << 20;

// Reads a whole regular file of at most `limit` bytes; false with `why` set (a reason
// without the path: "No such file or directory", "it is a directory", ...) otherwise.
// For a file larger than the limit, `bytes` holds its first 64 bytes, to tell what it is.
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& why);

// Text from a file (a section's name) fit for a one-line message: bytes other than
// printable ASCII as \xNN, cut to `max` characters with "..." after.
std::string Printable(std::string_view text, size_t max = 64);

// The bytes of an ELF file for ElfImage::Parse; false with `error` set (one line, with
// the path) for what is not a file of bounded size. A file too large that is not a MIPS
// ELF file at all is called that.
bool ReadElfFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

class ElfImage {
 public:
  // Loads the file; `error` is set (one line, naming the file and the reason) and the
  // image empty unless it is a 32-bit little-endian MIPS ELF file whose headers,
  // sections, segments and names lie inside it, whatever its fields say.
  static ElfImage Load(const std::string& path, std::string& error);
  // The same for the bytes of a file, `name` standing for its path in messages.
  static ElfImage Parse(std::vector<uint8_t> bytes, const std::string& name, std::string& error);

  const Elf32_Ehdr& header() const { return header_; }
  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<Segment>& segments() const { return segments_; }
  const std::vector<Symbol>& symbols() const { return symbols_; }

  std::optional<Symbol> FindSymbol(const std::string& name) const;
  // Names of the function and object symbols at `address`.
  std::vector<std::string> SymbolsAt(uint32_t address) const;

  // The word at a virtual address in the file contents of a loadable segment.
  std::optional<uint32_t> ReadWord(uint32_t address) const;
  // The file bytes of a segment (inside the file: Load checks every segment).
  std::vector<uint8_t> SegmentBytes(const Segment& segment) const;

 private:
  std::vector<uint8_t> file_;
  Elf32_Ehdr header_{};
  std::vector<Section> sections_;
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
};

// Reads an Intel HEX file into a map of absolute address to byte. `error` names the
// file and the first bad line (syntax, checksum, overlapping data, a record of the
// wrong length for its type, data past the end of its 64 KiB page) and
// leaves the map partial.
std::map<uint32_t, uint8_t> ReadIntelHex(const std::string& path, std::string& error);
// The same for the text of a file, `name` standing for its path in messages.
std::map<uint32_t, uint8_t> ParseIntelHex(std::string_view text, const std::string& name, std::string& error);

}  // namespace image
