/*
 * Checks UTF-8 sequences byte by byte and uses that check to make raw text printable, copying
 * whole sequences and escaping the rest.
 */
#include "sim/core/utf8.h"

#include <cstdint>
#include <cstdio>

namespace sim {

size_t Utf8Length(std::string_view text, size_t i) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut short by the
  // end of the text returns 0.
  const auto byte = [&](size_t k) -> uint8_t { return k < text.size() ? static_cast<uint8_t>(text[k]) : uint8_t{0}; };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  // The narrowed range refuses E0 80 as overlong and ED A0 as a surrogate.
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

std::string Shown(std::string_view text, size_t max) {
  std::string shown;
  auto escape = [&](unsigned byte) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    shown += code;
  };
  for (size_t i = 0; i < text.size();) {
    // The limit is tested only between sequences, so a three-byte one starting at byte 199 of 200
    // is still shown whole.
    if (i >= max) {
      shown += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8Length(text, i);
    if (byte == '\n') shown += "\\n";
    else if (byte == '\r') shown += "\\r";
    else if (byte == '\t') shown += "\\t";
    else if (length == 0 || byte < 0x20 || byte == 0x7F) escape(byte);
    else shown.append(text.substr(i, length));
    i += length == 0 ? 1 : length;
  }
  return shown;
}

}  // namespace sim
