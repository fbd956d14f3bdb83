// The file of a host firmware image, checked before the dynamic linker sees it.
//
// The dynamic linker trusts the ELF file it maps, and a damaged file can crash it or run
// stray code. So an image is read whole and refused unless it is a shared object for
// this machine whose headers and segments lie inside the file, and unless it ends with
// the seal that add_firmware_image appends when it builds the image: a magic word, the
// length of the image and its CRC-32. A truncated, oversized, extended or otherwise
// changed file is refused with the reason, in one line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;
constexpr size_t kImageSealBytes = 20;  // "PIC32IMG", length (8 bytes), CRC-32 (4), little-endian

uint32_t Crc32(std::span<const uint8_t> bytes);

// The seal to append to the image `bytes`.
std::vector<uint8_t> ImageSeal(std::span<const uint8_t> bytes);

// "is N bytes, larger than any firmware image (at most 64 MiB)".
std::string TooLargeForAnImage(uint64_t size);

// Reads the whole file if it is a regular file no larger than an image can be; false
// with `why` set otherwise ("it is a directory", "the file is N bytes, larger than ...",
// the system's reason), in words that follow "FILE: ".
bool ReadImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);

// Why `bytes` (a whole file, seal included) is not a firmware image this simulator can
// load, in words that follow "FILE "; empty when it is one.
std::string CheckImageBytes(std::span<const uint8_t> bytes);

// What image-seal does to a freshly linked image: appends the seal (`sealed` true) or,
// when the image carries a valid seal already, leaves it (`sealed` false). Returns why
// the bytes cannot be sealed, in words that follow "FILE ", leaving them as they were:
// not a shared object for this machine, or a seal that no longer matches (a file
// changed since it was sealed is not sealed again over the damage).
std::string SealImage(std::vector<uint8_t>& bytes, bool& sealed);

}  // namespace sim
