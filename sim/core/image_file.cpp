/*
 * Reads a candidate firmware image from disk, decides whether it can be loaded, and appends the
 * seal to a freshly linked one. Reading and judging are separate: ReadImageFile only yields bytes,
 * and CheckImageBytes then strips the seal, checks the ELF headers and last compares length and
 * checksum. SealImage uses the same check twice, on the bytes as given and on a sealed copy. The
 * checking functions report by string, where an empty one means success.
 */
#include "sim/core/image_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

constexpr char kSealMagic[8] = {'P', 'I', 'C', '3', '2', 'I', 'M', 'G'};

#if defined(__x86_64__)
// Only an ELF file for the machine the simulator itself runs on is accepted.
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
#error "the host firmware images are checked for x86-64 and AArch64 hosts"
#endif

// Byte i lands at bit 8 * i, so 2C 01 gives 0x012C = 300 on a host of either byte order. The span
// may hold at most eight bytes, or the shift would exceed the 64-bit value.
uint64_t Little(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes.size(); ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

// Copies the structure out because a file offset need not be aligned for T. There is no bounds
// check here: the caller must first have established that offset + sizeof(T) lies inside the
// bytes.
template <typename T>
T Read(std::span<const uint8_t> bytes, uint64_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Whether [offset, offset + length) lies inside a file of `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// `end` is the first byte after the part named, so it exceeds `size` when the part does not fit.
std::string Truncated(const std::string& what, uint64_t end, uint64_t size) {
  return "is truncated or damaged: " + what + " ends at byte " + std::to_string(end) + ", past the end of the image (" +
         std::to_string(size) + " bytes)";
}

// Each check makes the next one possible: the identification bytes are known to exist before they
// are indexed, the whole header before it is read, and the program header table before its entries
// are. Returns the first reason for refusal, or an empty string.
std::string CheckElf(std::span<const uint8_t> image) {
  const uint64_t size = image.size();
  if (size < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
    return "is not a firmware image: not an ELF file";
  }
  if (image[EI_CLASS] != ELFCLASS64 || image[EI_DATA] != ELFDATA2LSB || image[EI_VERSION] != EV_CURRENT) {
    return "is not a firmware image for this simulator: not a 64-bit little-endian ELF file";
  }
  if (size < sizeof(Elf64_Ehdr)) return Truncated("the ELF header", sizeof(Elf64_Ehdr), size);
  const auto header = Read<Elf64_Ehdr>(image, 0);
  if (header.e_type != ET_DYN) return "is not a firmware image: not a shared object";
  if (header.e_machine != kHostMachine) return "is not a firmware image for this simulator: built for another machine";
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0) {
    return "is not a firmware image: it has no program headers of the expected size";
  }
  const uint64_t program_headers = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (!Inside(header.e_phoff, program_headers, size)) {
    return Truncated("the program header table", header.e_phoff + program_headers, size);
  }
  // An image without section headers passes; when there are some, the table must fit like the
  // program headers.
  if (header.e_shnum != 0) {
    const uint64_t section_headers = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    if (header.e_shentsize != sizeof(Elf64_Shdr)) return "is not a firmware image: its section headers have the wrong size";
    if (!Inside(header.e_shoff, section_headers, size)) {
      return Truncated("the section header table", header.e_shoff + section_headers, size);
    }
  }
  bool loadable = false, dynamic = false;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    const auto segment = Read<Elf64_Phdr>(image, header.e_phoff + i * sizeof(Elf64_Phdr));
    // Other segment types are not checked, so their offsets and sizes have no influence on the
    // result.
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    const std::string name = "segment " + std::to_string(i);
    if (!Inside(segment.p_offset, segment.p_filesz, size)) {
      return Truncated(name, segment.p_offset + segment.p_filesz, size);
    }
    if (segment.p_type == PT_LOAD) {
      // A segment may be larger in memory than in the file, the rest being zero-filled, but never
      // smaller. The memory size is limited separately because the file's own size does not bound
      // it.
      if (segment.p_filesz > segment.p_memsz || segment.p_memsz > kMaxImageBytes) {
        return "is damaged: " + name + " has an impossible size";
      }
      loadable = true;
    } else {
      dynamic = true;
    }
  }
  if (!loadable || !dynamic) return "is not a firmware image: it has no loadable or no dynamic segment";
  return "";
}

}  // namespace

// The usual reflected CRC-32, one byte at a time through a table built on the first call. The
// register starts at all ones and is inverted at the end, so empty input gives 0 and the ASCII
// digits 123456789 give 0xCBF43926.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// The order written here, magic at 0, length at 8 and checksum at 16, is the one CheckImageBytes
// reads back; both must change together with kImageSealBytes. A length of 300 is stored as 2C 01
// followed by six zero bytes.
std::vector<uint8_t> ImageSeal(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> seal(kSealMagic, kSealMagic + sizeof kSealMagic);
  const uint64_t length = bytes.size();
  for (int i = 0; i < 8; ++i) seal.push_back(static_cast<uint8_t>(length >> (8 * i)));
  const uint32_t crc = Crc32(bytes);
  for (int i = 0; i < 4; ++i) seal.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return seal;
}

std::string TooLargeForAnImage(uint64_t size) {
  return "is " + std::to_string(size) + " bytes, larger than any firmware image (at most " +
         std::to_string(kMaxImageBytes >> 20) + " MiB)";
}

bool ReadImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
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
  // Checked before the buffer is allocated, so an enormous file costs no memory. The allowance
  // includes the seal.
  if (static_cast<uint64_t>(status.st_size) > kMaxImageBytes + kImageSealBytes) {
    why = "the file " + TooLargeForAnImage(static_cast<uint64_t>(status.st_size));
    close(fd);
    return false;
  }
  // Never more than the size seen: a file that grows meanwhile is read as it was.
  bytes.resize(static_cast<size_t>(status.st_size));
  size_t got = 0;
  // read may return fewer bytes than asked for, or be interrupted by a signal, so it is repeated
  // until the buffer is full.
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot read it: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    // The file became shorter after fstat; the resize below drops the unread tail.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return true;
}

std::string CheckImageBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return "is empty, not a firmware image";
  if (bytes.size() > kMaxImageBytes + kImageSealBytes) return TooLargeForAnImage(bytes.size());
  // The seal is recognised by its magic alone, at exactly 20 bytes before the end. One byte added
  // to or cut from a sealed file moves that position, and the file counts as unsealed.
  const bool sealed = bytes.size() >= kImageSealBytes &&
                      std::memcmp(bytes.data() + bytes.size() - kImageSealBytes, kSealMagic, sizeof kSealMagic) == 0;
  const std::span<const uint8_t> image = sealed ? bytes.first(bytes.size() - kImageSealBytes) : bytes;
  // The ELF reasons come first, so a file that is no image at all is called that rather than
  // merely unsealed.
  if (std::string elf = CheckElf(image); !elf.empty()) return elf;
  if (!sealed) return "has no image seal at its end: it was not built by add_firmware_image, or was cut or extended since";
  const std::span<const uint8_t> seal = bytes.last(kImageSealBytes);
  // The length is compared before the checksum because it is cheap and gives a more precise
  // reason.
  if (Little(seal.subspan(8, 8)) != image.size()) {
    return "is truncated or damaged: its seal is for an image of " + std::to_string(Little(seal.subspan(8, 8))) +
           " bytes, not " + std::to_string(image.size());
  }
  if (Little(seal.subspan(16, 4)) != Crc32(image)) {
    return "is damaged: its contents do not match the checksum in its seal";
  }
  return "";
}

std::string SealImage(std::vector<uint8_t>& bytes, bool& sealed) {
  sealed = false;
  std::string why = CheckImageBytes(bytes);
  if (why.empty()) return "";  // sealed already, and the seal matches
  const bool has_seal = bytes.size() >= kImageSealBytes &&
                        std::memcmp(bytes.data() + bytes.size() - kImageSealBytes, kSealMagic, sizeof kSealMagic) == 0;
  // Magic at the end together with a failed check means that the contents, the headers or the seal
  // itself are wrong. A new checksum would hide that, so the reason is returned instead.
  if (has_seal || bytes.empty()) return why;
  // Work goes on in a copy, so a refusal below leaves the caller's bytes untouched.
  std::vector<uint8_t> with_seal = bytes;
  const std::vector<uint8_t> seal = ImageSeal(bytes);
  with_seal.insert(with_seal.end(), seal.begin(), seal.end());
  // The seal was computed from these very bytes, so only the ELF checks or the size limit can
  // still refuse. An image just over 64 MiB is caught here, once the seal's 20 bytes are added.
  if (why = CheckImageBytes(with_seal); !why.empty()) return why;
  bytes = std::move(with_seal);
  sealed = true;
  return "";
}

}  // namespace sim
