#include "sim/scenario/scenario_writing.h"

#include <charconv>
#include <cstdio>

namespace sim::scenario::writing {
namespace {

// A duration in `unit` with as many decimals as it needs: the parser reads decimals
// exactly, so the same nanoseconds come back.
std::string Exact(uint64_t ns, uint64_t ns_per_unit, const char* unit) {
  std::string text = std::to_string(ns / ns_per_unit);
  uint64_t rest = ns % ns_per_unit;
  if (rest != 0) {
    int digits = 0;
    for (uint64_t scale = ns_per_unit; scale > 1; scale /= 10) ++digits;
    std::string fraction(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, rest /= 10) fraction[static_cast<size_t>(i)] = static_cast<char>('0' + rest % 10);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " " + unit;
}

}  // namespace

std::string Seconds(uint64_t ns) { return Exact(ns, 1'000'000'000, "s"); }
std::string Milliseconds(uint64_t ns) { return Exact(ns, 1'000'000, "ms"); }

std::string Shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// A double-quoted YAML string of exactly these bytes. Control bytes are escaped; bytes
// from 0x80 up are written as they are, because the parser hands them back unchanged
// while its \x escapes stand for characters, not bytes (\x80 would read as two bytes).
std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

std::string ModeWord(FollowerMode mode) { return mode == FollowerMode::kSilent ? "silent" : "garbage"; }

std::string ByteList(const std::vector<uint8_t>& bytes) {
  std::string list = "[";
  for (const uint8_t byte : bytes) {
    if (list.size() > 1) list += ", ";
    list += Hex(byte);
  }
  return list + "]";
}

}  // namespace sim::scenario::writing
