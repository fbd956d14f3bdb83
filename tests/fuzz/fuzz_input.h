// The fuzzer's bytes read as a stream of small values; past the end every read gives 0,
// so any input decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return used_ >= size_; }
  uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  // `bytes` bytes, little-endian.
  uint64_t Word(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t{Byte()} << (8 * i);
    return value;
  }
  // Up to `max` bytes, as many as the next byte says.
  std::string Text(size_t max) {
    std::string text;
    for (size_t n = Byte() % (max + 1); n > 0 && !empty(); --n) text += static_cast<char>(Byte());
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

// Reports a broken property with what shows it, and stops the fuzzer there.
[[noreturn]] inline void Broken(const std::string& property, const std::string& detail) {
  std::fprintf(stderr, "property broken: %s\n%s\n", property.c_str(), detail.c_str());
  std::abort();
}

}  // namespace fuzz
