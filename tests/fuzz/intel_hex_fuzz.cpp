// Fuzz target: the Intel HEX reader (the image check reads the programmer's file with it).
//
// The input is a file's text. The reader refuses it with one line naming the file and
// the line, or gives bytes that, written back as HEX records, read back the same; it
// never holds more bytes than the text has pairs of digits.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "elf_image.h"
#include "fuzz_checks.h"

namespace {

using fuzz::Broken;

std::string Record(uint8_t type, uint16_t offset, const std::string& data) {
  std::string line = ":";
  char pair[3];
  uint8_t sum = 0;
  auto put = [&](uint8_t byte) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    line += pair;
    sum = static_cast<uint8_t>(sum + byte);
  };
  put(static_cast<uint8_t>(data.size()));
  put(static_cast<uint8_t>(offset >> 8));
  put(static_cast<uint8_t>(offset));
  put(type);
  for (const char c : data) put(static_cast<uint8_t>(c));
  put(static_cast<uint8_t>(-sum));
  return line + "\n";
}

// The bytes as HEX: a linear address record for each 64 KiB page, a data record for each
// byte (the simplest form, which any reader must take).
std::string Write(const std::map<uint32_t, uint8_t>& bytes) {
  std::string text;
  uint32_t page = 0xFFFFFFFFu;
  for (const auto& [address, byte] : bytes) {
    if (address >> 16 != page) {
      page = address >> 16;
      text += Record(4, 0, std::string{static_cast<char>(page >> 8), static_cast<char>(page)});
    }
    text += Record(0, static_cast<uint16_t>(address), std::string(1, static_cast<char>(byte)));
  }
  return text + Record(1, 0, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::map<uint32_t, uint8_t> bytes = image::ParseIntelHex(text, "image.hex", error);
  if (bytes.size() > size / 2) Broken("no more bytes than pairs of digits", std::to_string(bytes.size()));
  if (!error.empty()) {
    if (error.rfind("image.hex:", 0) != 0) Broken("a refusal names the file", error);
    fuzz::CheckOneLine("a refusal", error);
    return 0;
  }
  std::string again;
  if (image::ParseIntelHex(Write(bytes), "again.hex", again) != bytes || !again.empty()) {
    Broken("the bytes read back the same", again);
  }
  return 0;
}
