// Fuzz target: DB_printf, the firmware's own small printf, on a console that records
// its bytes.
//
// Input: a format (any bytes), then the arguments its conversions take in order (four
// bytes for %d %u %x %c; for %s a length byte, 255 meaning a null pointer, and the
// text). The bytes DB_printf sends must be the line the host's snprintf makes of the
// same conversions ("BAD" for any other character after a percent sign), cut to
// kDbLineChars characters, with each line feed sent as carriage return and line feed.
#include <cstring>
#include <string>
#include <vector>

#include "dbprintf.h"
#include "fuzz_input.h"
#include "terminal.h"

namespace {

using fuzz::Broken;

std::string sent;  // what reached the console

constexpr int kMaxArgs = 5;

struct Conversions {
  std::vector<char> kinds;          // the conversion character of each argument
  std::vector<int> numbers;         // %d %u %x %c, in order
  std::vector<std::string> texts;   // %s, in order
  std::vector<bool> null_texts;
};

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"  // the formats are made by the fuzzer
#pragma clang diagnostic ignored "-Wformat-security"

std::string HostText(const char* format, int value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The line DB_printf should send, from the host C library's conversions.
std::string Expected(const std::string& format, const Conversions& args) {
  std::string line;
  size_t number = 0, text = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      line += format[i];
      continue;
    }
    const char conversion = i + 1 < format.size() ? format[++i] : '\0';
    switch (conversion) {
      case 'd': line += HostText("%d", args.numbers[number++]); break;
      case 'u': line += HostText("%u", args.numbers[number++]); break;
      case 'x': line += HostText("%x", args.numbers[number++]); break;
      case 'c': line += static_cast<char>(args.numbers[number++]); break;
      case 's':
        line += args.null_texts[text] ? "(null)" : args.texts[text];
        ++text;
        break;
      case '%': line += '%'; break;
      default: line += "BAD"; break;
    }
    if (conversion == '\0') break;
  }
  line.resize(std::min(line.size(), kDbLineChars));
  std::string bytes;
  for (char c : line) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// Calls DB_printf with the arguments in `args`, each of the type its conversion takes.
template <typename... A>
void Call(const char* format, const Conversions& args, size_t next, size_t number, size_t text, A... values) {
  if constexpr (sizeof...(A) < kMaxArgs) {
    if (next < args.kinds.size()) {
      const char kind = args.kinds[next];
      if (kind == 's') {
        const char* value = args.null_texts[text] ? nullptr : args.texts[text].c_str();
        Call(format, args, next + 1, number, text + 1, values..., value);
      } else if (kind == 'u' || kind == 'x') {
        Call(format, args, next + 1, number + 1, text, values..., static_cast<unsigned>(args.numbers[number]));
      } else {
        Call(format, args, next + 1, number + 1, text, values..., args.numbers[number]);
      }
      return;
    }
  }
  DB_printf(format, values...);
}

#pragma clang diagnostic pop

}  // namespace

void Terminal_WriteByte(uint8_t txByte) { sent += static_cast<char>(txByte); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string raw = in.Text(200);
  const std::string format = raw.substr(0, raw.find('\0'));  // as C sees it
  Conversions args;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    const char conversion = format[++i];
    if (std::strchr("duxcs", conversion) == nullptr) continue;
    if (args.kinds.size() == kMaxArgs) return 0;  // more arguments than the caller passes
    args.kinds.push_back(conversion);
    if (conversion == 's') {
      const uint8_t length = in.Byte();
      args.null_texts.push_back(length == 255);
      std::string text;
      for (int n = length == 255 ? 0 : length % 80; n > 0 && !in.empty(); --n) {
        const char c = static_cast<char>(in.Byte());
        text += c == '\0' ? '.' : c;
      }
      args.texts.push_back(text);
    } else {
      args.numbers.push_back(static_cast<int>(in.Word(4)));
    }
  }
  sent.clear();
  Call(format.c_str(), args, 0, 0, 0);
  const std::string expected = Expected(format, args);
  if (sent != expected) Broken("the line of the host C library's conversions", "format: [" + format + "]\nexpected: [" + expected + "]\nsent:     [" + sent + "]");
  return 0;
}
