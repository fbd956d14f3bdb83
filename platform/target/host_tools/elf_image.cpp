#include "elf_image.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace image {
namespace {

template <typename T>
bool ReadStruct(const std::vector<uint8_t>& file, size_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

std::string StringAt(const std::vector<uint8_t>& file, size_t table_offset, size_t table_size, size_t index) {
  if (index >= table_size || table_offset + index >= file.size()) return {};
  const char* start = reinterpret_cast<const char*>(file.data() + table_offset + index);
  return std::string(start, strnlen(start, table_size - index));
}

}  // namespace

ElfImage ElfImage::Load(const std::string& path, std::string& error) {
  ElfImage image;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return {};
  }
  // Read in blocks: a directory or a pipe has no size to ask for first.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    image.file_.insert(image.file_.end(), block, block + in.gcount());
  }
  const auto& file = image.file_;
  Elf32_Ehdr& header = image.header_;
  if (!ReadStruct(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_MIPS) {
    error = path + " is not a 32-bit little-endian MIPS ELF file";
    return {};
  }

  std::vector<Elf32_Shdr> headers(header.e_shnum);
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    if (!ReadStruct(file, header.e_shoff + i * sizeof(Elf32_Shdr), headers[i])) {
      error = "section header outside the file";
      return {};
    }
  }
  if (header.e_shstrndx >= headers.size()) {
    error = "no section name table";
    return {};
  }
  const Elf32_Shdr& names = headers[header.e_shstrndx];
  for (const Elf32_Shdr& section : headers) {
    image.sections_.push_back({StringAt(file, names.sh_offset, names.sh_size, section.sh_name), section.sh_addr,
                               section.sh_size, section.sh_flags, section.sh_type, section.sh_offset});
    if (section.sh_type != SHT_SYMTAB || section.sh_link >= headers.size()) continue;
    const Elf32_Shdr& strings = headers[section.sh_link];
    for (uint32_t offset = 0; offset + sizeof(Elf32_Sym) <= section.sh_size; offset += sizeof(Elf32_Sym)) {
      Elf32_Sym symbol;
      if (!ReadStruct(file, section.sh_offset + offset, symbol)) break;
      image.symbols_.push_back({StringAt(file, strings.sh_offset, strings.sh_size, symbol.st_name), symbol.st_value,
                                symbol.st_size, static_cast<unsigned>(ELF32_ST_TYPE(symbol.st_info))});
    }
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr program;
    if (!ReadStruct(file, header.e_phoff + i * sizeof(Elf32_Phdr), program)) {
      error = "program header outside the file";
      return {};
    }
    if (program.p_type != PT_LOAD) continue;
    if (program.p_offset + program.p_filesz > file.size()) {
      error = "segment contents outside the file";
      return {};
    }
    image.segments_.push_back({program.p_vaddr, program.p_paddr, program.p_filesz, program.p_memsz, program.p_offset});
  }
  return image;
}

std::optional<Symbol> ElfImage::FindSymbol(const std::string& name) const {
  for (const Symbol& symbol : symbols_) {
    if (symbol.name == name) return symbol;
  }
  return std::nullopt;
}

std::vector<std::string> ElfImage::SymbolsAt(uint32_t address) const {
  std::vector<std::string> names;
  for (const Symbol& symbol : symbols_) {
    if (symbol.value == address && (symbol.type == STT_FUNC || symbol.type == STT_OBJECT || symbol.type == STT_NOTYPE) &&
        !symbol.name.empty() && symbol.name[0] != '$') {
      names.push_back(symbol.name);
    }
  }
  return names;
}

std::optional<uint32_t> ElfImage::ReadWord(uint32_t address) const {
  for (const Segment& segment : segments_) {
    if (address >= segment.virtual_address && address - segment.virtual_address + 4 <= segment.file_size) {
      uint32_t word;
      std::memcpy(&word, file_.data() + segment.offset + (address - segment.virtual_address), 4);
      return word;
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> ElfImage::SegmentBytes(const Segment& segment) const {
  return {file_.begin() + segment.offset, file_.begin() + segment.offset + segment.file_size};
}

std::map<uint32_t, uint8_t> ReadIntelHex(const std::string& path, std::string& error) {
  std::map<uint32_t, uint8_t> bytes;
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return bytes;
  }
  uint32_t base = 0;
  bool ended = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (ended) {
      error = where + "record after the end-of-file record";
      return bytes;
    }
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
      error = where + "not an Intel HEX record";
      return bytes;
    }
    std::vector<uint8_t> record;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      unsigned value;
      if (std::sscanf(line.c_str() + i, "%2x", &value) != 1) {
        error = where + "bad hex digits";
        return bytes;
      }
      record.push_back(static_cast<uint8_t>(value));
    }
    uint8_t sum = 0;
    for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
    const size_t count = record[0];
    if (sum != 0 || record.size() != count + 5) {
      error = where + (sum != 0 ? "checksum mismatch" : "length mismatch");
      return bytes;
    }
    const uint32_t offset = static_cast<uint32_t>(record[1] << 8 | record[2]);
    switch (record[3]) {
      case 0x00:
        for (size_t i = 0; i < count; ++i) {
          if (!bytes.emplace(base + offset + static_cast<uint32_t>(i), record[4 + i]).second) {
            error = where + "address given twice";
            return bytes;
          }
        }
        break;
      case 0x01: ended = true; break;
      case 0x02: base = static_cast<uint32_t>(record[4] << 8 | record[5]) << 4; break;
      case 0x04: base = static_cast<uint32_t>(record[4] << 8 | record[5]) << 16; break;
      case 0x03:
      case 0x05: break;  // start address: not stored by a programmer
      default: error = where + "unknown record type"; return bytes;
    }
  }
  if (!ended && error.empty()) error = path + ": no end-of-file record";
  return bytes;
}

}  // namespace image
