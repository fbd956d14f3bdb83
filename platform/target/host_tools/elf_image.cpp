#include "elf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace image {
namespace {

// A valid record: ':', then count, address (2), type, up to 255 data bytes and the
// checksum, two hex digits each.
constexpr size_t kMaxHexRecordChars = 1 + 2 * (1 + 2 + 1 + 255 + 1);

// Every offset and size of the file is a 32-bit field: sums of them are made in 64 bits,
// where they cannot wrap.
bool InFile(uint64_t offset, uint64_t size, size_t file_size) { return offset <= file_size && size <= file_size - offset; }

template <typename T>
bool ReadStruct(const std::vector<uint8_t>& file, uint64_t offset, T& out) {
  if (!InFile(offset, sizeof(T), file.size())) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

std::string Number(uint64_t value) { return std::to_string(value); }

// The names of a section or symbol table's entries, bounded all together: names may
// overlap in their table, so a damaged file could make each of many entries name
// almost the whole table.
class NameReader {
 public:
  explicit NameReader(const std::vector<uint8_t>& file) : file_(file), budget_(2 * file.size() + 4096) {}

  // The name at `index` of the table [offset, offset + size), which lies in the file;
  // false once the names read add up to more than twice the file.
  bool Read(uint64_t offset, uint64_t size, uint64_t index, std::string& name) {
    name.clear();
    if (index >= size) return true;
    const char* start = reinterpret_cast<const char*>(file_.data() + offset + index);
    const size_t length = strnlen(start, static_cast<size_t>(size - index));
    if (length > budget_) return false;
    budget_ -= length;
    name.assign(start, length);
    return true;
  }

 private:
  const std::vector<uint8_t>& file_;
  size_t budget_;
};

bool IsMipsElf(const std::vector<uint8_t>& file) {
  Elf32_Ehdr header;
  return ReadStruct(file, 0, header) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == ELFCLASS32 && header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_machine == EM_MIPS;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Printable(std::string_view text, size_t max) {
  std::string out;
  for (const char c : text.substr(0, max)) {
    if (c >= 0x20 && c < 0x7F) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
    }
  }
  if (text.size() > max) out += "...";
  return out;
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& why) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    why = S_ISDIR(status.st_mode) ? "it is a directory" : "it is not a regular file";
    close(fd);
    return false;
  }
  if (static_cast<uint64_t>(status.st_size) > limit) {
    why = "it is " + Number(static_cast<uint64_t>(status.st_size)) + " bytes, more than the " + Number(limit >> 20) +
          " MiB such a file can be";
    bytes.resize(64);
    const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    close(fd);
    return false;
  }
  // Read to the end, but never past the limit: the file may grow while it is read.
  bytes.resize(static_cast<size_t>(status.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > limit) break;
      bytes.resize(std::min(limit + 1, bytes.size() * 2));
    }
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot read it: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > limit) {
    why = "it grew past the " + Number(limit >> 20) + " MiB such a file can be while it was read";
    return false;
  }
  bytes.resize(got);
  return true;
}

bool ReadElfFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::string why;
  if (ReadWholeFile(path, kMaxElfBytes, bytes, why)) return true;
  error = !bytes.empty() && !IsMipsElf(bytes) ? path + " is not a 32-bit little-endian MIPS ELF file"
                                              : "cannot open " + path + ": " + why;
  bytes.clear();
  return false;
}

ElfImage ElfImage::Load(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadElfFile(path, bytes, error)) return {};
  return Parse(std::move(bytes), path, error);
}

ElfImage ElfImage::Parse(std::vector<uint8_t> bytes, const std::string& name, std::string& error) {
  ElfImage image;
  image.file_ = std::move(bytes);
  const std::vector<uint8_t>& file = image.file_;
  auto refuse = [&](const std::string& why) {
    error = name + ": " + why;
    return ElfImage{};
  };
  Elf32_Ehdr& header = image.header_;
  if (!IsMipsElf(file)) {
    error = name + (file.size() < sizeof(Elf32_Ehdr) && file.size() >= SELFMAG &&
                            std::memcmp(file.data(), ELFMAG, SELFMAG) == 0
                        ? ": truncated: " + Number(file.size()) + " bytes, shorter than an ELF header"
                        : " is not a 32-bit little-endian MIPS ELF file");
    return {};
  }
  ReadStruct(file, 0, header);
  const size_t size = file.size();
  const std::string past_end = " past the end of the file (" + Number(size) + " bytes): truncated or damaged";

  // The tables of headers, whole inside the file.
  if (header.e_shnum != 0) {
    if (header.e_shentsize != sizeof(Elf32_Shdr)) return refuse("section headers of " + Number(header.e_shentsize) + " bytes, not 40");
    const uint64_t end = uint64_t{header.e_shoff} + uint64_t{header.e_shnum} * sizeof(Elf32_Shdr);
    if (!InFile(header.e_shoff, end - header.e_shoff, size)) return refuse("the section header table ends at byte " + Number(end) + past_end);
  }
  if (header.e_phnum != 0) {
    if (header.e_phentsize != sizeof(Elf32_Phdr)) return refuse("program headers of " + Number(header.e_phentsize) + " bytes, not 32");
    const uint64_t end = uint64_t{header.e_phoff} + uint64_t{header.e_phnum} * sizeof(Elf32_Phdr);
    if (!InFile(header.e_phoff, end - header.e_phoff, size)) return refuse("the program header table ends at byte " + Number(end) + past_end);
  }

  if (header.e_shnum == 0) return refuse("no section headers");
  std::vector<Elf32_Shdr> headers(header.e_shnum);
  for (unsigned i = 0; i < header.e_shnum; ++i) ReadStruct(file, header.e_shoff + uint64_t{i} * sizeof(Elf32_Shdr), headers[i]);
  if (header.e_shstrndx >= headers.size()) return refuse("no section name table (index " + Number(header.e_shstrndx) + ")");
  // The contents of every section with contents, and the name table first of all.
  auto contents_in_file = [&](const Elf32_Shdr& section) {
    return section.sh_type == SHT_NOBITS || section.sh_type == SHT_NULL || InFile(section.sh_offset, section.sh_size, size);
  };
  const Elf32_Shdr& names = headers[header.e_shstrndx];
  if (names.sh_type == SHT_NOBITS || !InFile(names.sh_offset, names.sh_size, size)) {
    return refuse("the section name table ends at byte " + Number(uint64_t{names.sh_offset} + names.sh_size) + past_end);
  }
  NameReader reader(file);
  const std::string names_too_long = "its names add up to more than twice its size: damaged";
  for (unsigned i = 0; i < headers.size(); ++i) {
    const Elf32_Shdr& section = headers[i];
    std::string section_name;
    if (!reader.Read(names.sh_offset, names.sh_size, section.sh_name, section_name)) return refuse(names_too_long);
    const std::string which = "section " + Number(i) + (section_name.empty() ? "" : " (" + Printable(section_name) + ")");
    if (!contents_in_file(section)) {
      return refuse(which + " ends at byte " + Number(uint64_t{section.sh_offset} + section.sh_size) + past_end);
    }
    if ((section.sh_flags & SHF_ALLOC) != 0 && uint64_t{section.sh_addr} + section.sh_size > (uint64_t{1} << 32)) {
      return refuse(which + " runs past the top of the 4 GiB address space");
    }
    image.sections_.push_back({section_name, section.sh_addr, section.sh_size, section.sh_flags, section.sh_type,
                               section.sh_offset});
  }
  for (const Elf32_Shdr& section : headers) {
    if (section.sh_type != SHT_SYMTAB || section.sh_link >= headers.size()) continue;
    const Elf32_Shdr& strings = headers[section.sh_link];
    const bool has_strings = strings.sh_type != SHT_NOBITS && strings.sh_type != SHT_NULL;
    for (uint64_t offset = 0; offset + sizeof(Elf32_Sym) <= section.sh_size; offset += sizeof(Elf32_Sym)) {
      Elf32_Sym symbol;
      ReadStruct(file, section.sh_offset + offset, symbol);  // inside the section, which is inside the file
      std::string symbol_name;
      if (has_strings && !reader.Read(strings.sh_offset, strings.sh_size, symbol.st_name, symbol_name)) {
        return refuse(names_too_long);
      }
      image.symbols_.push_back({std::move(symbol_name), symbol.st_value, symbol.st_size,
                                static_cast<unsigned>(ELF32_ST_TYPE(symbol.st_info))});
    }
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr program;
    ReadStruct(file, header.e_phoff + uint64_t{i} * sizeof(Elf32_Phdr), program);
    if (program.p_type != PT_LOAD) continue;
    const std::string which = "segment " + Number(i);
    if (!InFile(program.p_offset, program.p_filesz, size)) {
      return refuse(which + " ends at byte " + Number(uint64_t{program.p_offset} + program.p_filesz) + past_end);
    }
    if (program.p_filesz > program.p_memsz) return refuse(which + " has more bytes in the file than in memory");
    if (uint64_t{program.p_vaddr} + program.p_memsz > (uint64_t{1} << 32) ||
        uint64_t{program.p_paddr} + program.p_memsz > (uint64_t{1} << 32)) {
      return refuse(which + " runs past the top of the 4 GiB address space");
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
    // Untyped symbols count because assembly labels often carry no type. Only an exact address
    // matches, not one inside a function.
    if (symbol.value == address && (symbol.type == STT_FUNC || symbol.type == STT_OBJECT || symbol.type == STT_NOTYPE) &&
        !symbol.name.empty() && symbol.name[0] != '$') {
      names.push_back(symbol.name);
    }
  }
  return names;
}

std::optional<uint32_t> ElfImage::ReadWord(uint32_t address) const {
  for (const Segment& segment : segments_) {
    if (address >= segment.virtual_address && uint64_t{address - segment.virtual_address} + 4 <= segment.file_size) {
      uint32_t word;
      std::memcpy(&word, file_.data() + segment.offset + (address - segment.virtual_address), 4);
      return word;
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> ElfImage::SegmentBytes(const Segment& segment) const {
  if (!InFile(segment.offset, segment.file_size, file_.size())) return {};
  return {file_.begin() + segment.offset, file_.begin() + segment.offset + segment.file_size};
}

std::map<uint32_t, uint8_t> ReadIntelHex(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadWholeFile(path, kMaxHexBytes, bytes, why)) {
    error = "cannot open " + path + ": " + why;
    return {};
  }
  return ParseIntelHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, error);
}

std::map<uint32_t, uint8_t> ParseIntelHex(std::string_view text, const std::string& name, std::string& error) {
  std::map<uint32_t, uint8_t> bytes;
  uint64_t base = 0;
  bool ended = false;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    auto refuse = [&](const std::string& why) {
      error = where + why;
      return bytes;
    };
    if (ended) return refuse("record after the end-of-file record");
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0 || line.size() > kMaxHexRecordChars) {
      return refuse("not an Intel HEX record");
    }
    std::vector<uint8_t> record;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      const int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
      if (high < 0 || low < 0) return refuse("bad hex digits");
      record.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    uint8_t sum = 0;
    for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
    const size_t count = record[0];
    if (record.size() != count + 5) return refuse("length mismatch");
    if (sum != 0) return refuse("checksum mismatch");
    const uint32_t offset = static_cast<uint32_t>(record[1] << 8 | record[2]);
    const uint8_t type = record[3];
    static constexpr int kDataCount[] = {-1, 0, 2, 4, 2, 4};  // by type; -1: any
    if (type > 5) return refuse("unknown record type");
    if (kDataCount[type] >= 0 && count != static_cast<size_t>(kDataCount[type])) {
      return refuse("a record of type " + std::to_string(type) + " holds " + std::to_string(kDataCount[type]) +
                    " data bytes, not " + std::to_string(count));
    }
    switch (type) {
      case 0x00:
        // Within its page, a record cannot reach past 4 GiB either.
        if (offset + count > 0x10000) return refuse("data runs past the end of its 64 KiB page");
        for (size_t i = 0; i < count; ++i) {
          if (!bytes.emplace(static_cast<uint32_t>(base + offset + i), record[4 + i]).second) {
            return refuse("address given twice");
          }
        }
        break;
      case 0x01: ended = true; break;
      case 0x02: base = uint64_t{static_cast<uint32_t>(record[4] << 8 | record[5])} << 4; break;
      case 0x04: base = uint64_t{static_cast<uint32_t>(record[4] << 8 | record[5])} << 16; break;
      default: break;  // 03, 05: start address, not stored by a programmer
    }
  }
  if (!ended && error.empty()) error = name + ": no end-of-file record";
  return bytes;
}

}  // namespace image
