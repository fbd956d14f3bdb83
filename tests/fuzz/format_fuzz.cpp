// Fuzz target: the console's printf formatter against the host C library.
//
// The input decodes into conversions (flags, width, precision, length modifier,
// conversion and an argument of the matching type) and plain text. Each piece is
// formatted by the console formatter into a buffer of a decoded size, allocated to that
// size exactly so that the address sanitizer sees any byte written past it, and, where
// the C standard defines the conversion, compared with the host's snprintf: the same
// text, the same truncation, the same returned length.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

#include "console_format.h"
#include "fuzz_input.h"

namespace {

using fuzz::Broken;

enum class Arg : uint8_t { kNone, kInt, kLong, kLongLong, kUnsigned, kUnsignedLong, kUnsignedLongLong, kSize, kMax,
                           kUnsignedMax, kPtrdiff, kDouble, kText, kNullText, kPointer };

struct Piece {
  std::string format;
  int stars = 0;  // int arguments for '*' before the value
  int star_values[2] = {0, 0};
  Arg arg = Arg::kNone;
  uint64_t bits = 0;  // the value, as raw bits
  std::string text;   // for %s
  bool defined = true;  // whether the C standard defines the result
};

// The argument type a conversion with a length modifier takes.
Arg IntegerArg(char conversion, const std::string& length) {
  const bool is_signed = conversion == 'd' || conversion == 'i';
  if (length == "l") return is_signed ? Arg::kLong : Arg::kUnsignedLong;
  if (length == "ll") return is_signed ? Arg::kLongLong : Arg::kUnsignedLongLong;
  if (length == "z") return is_signed ? Arg::kPtrdiff : Arg::kSize;
  if (length == "j") return is_signed ? Arg::kMax : Arg::kUnsignedMax;
  if (length == "t") return is_signed ? Arg::kPtrdiff : Arg::kSize;
  return is_signed ? Arg::kInt : Arg::kUnsigned;  // hh and h take an int too
}

Piece Decode(fuzz::Input& in) {
  Piece piece;
  if (in.Byte() % 4 == 0) {  // plain text, no conversion
    for (char c : in.Text(24)) piece.format += c == '%' || c == '\0' ? '_' : c;
    return piece;
  }
  static const char kConversions[] = "diuxXocspfF%eEgGaAqnLk";
  const char conversion = kConversions[in.Byte() % (sizeof kConversions - 1)];
  const uint8_t flags = in.Byte();
  const bool left = flags & 1, plus = flags & 2, space = flags & 4, zero = flags & 8, alt = flags & 16;
  std::string spec = "%";
  if (left) spec += '-';
  if (plus) spec += '+';
  if (space) spec += ' ';
  if (zero) spec += '0';
  if (alt) spec += '#';
  const uint8_t sizes = in.Byte();
  const int width_kind = sizes % 3, precision_kind = (sizes / 3) % 4;
  if (width_kind == 1) {
    spec += std::to_string(in.Word(2) % 300);
  } else if (width_kind == 2) {
    spec += '*';
    piece.star_values[piece.stars++] = static_cast<int16_t>(in.Word(2)) % 300;
  }
  bool precision = precision_kind != 0;
  int precision_value = 0;
  if (precision_kind == 1) {
    spec += '.';
  } else if (precision_kind == 2) {
    precision_value = static_cast<int>(in.Word(2) % 100);
    spec += "." + std::to_string(precision_value);
  } else if (precision_kind == 3) {
    spec += ".*";
    precision_value = static_cast<int16_t>(in.Word(2)) % 100;
    piece.star_values[piece.stars++] = precision_value;
    precision = precision_value >= 0;  // a negative one counts as none
  }
  static const char* const kLengths[] = {"", "", "", "hh", "h", "l", "ll", "z", "j", "t"};
  const std::string length = kLengths[in.Byte() % 10];
  spec += length;
  spec += conversion;
  piece.format = spec;

  const bool only_left = !plus && !space && !zero && !alt;
  switch (conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      piece.arg = IntegerArg(conversion, length);
      piece.bits = in.Word(8);
      piece.defined = !(alt && (conversion == 'd' || conversion == 'i' || conversion == 'u'));
      break;
    case 'c':
      piece.arg = Arg::kInt;
      piece.bits = in.Byte();
      piece.defined = only_left && !precision && length.empty();
      break;
    case 's':
      piece.arg = in.Byte() % 8 == 0 ? Arg::kNullText : Arg::kText;
      for (char c : in.Text(40)) piece.text += c == '\0' ? '.' : c;
      piece.defined = only_left && length.empty();
      break;
    case 'p':
      piece.arg = Arg::kPointer;
      piece.bits = in.Byte() % 4 == 0 ? 0 : in.Word(6);
      piece.defined = only_left && precision_kind == 0 && length.empty();
      break;
    case 'f': case 'F':
      piece.arg = Arg::kDouble;
      piece.bits = in.Word(8);
      piece.defined = (length.empty() || length == "l") && precision_value <= pic32::libc::kMaxFloatPrecision;
      break;
    case '%':
      piece.defined = spec == "%%";
      break;
    case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      piece.arg = Arg::kDouble;  // not implemented: copied as written, its argument skipped
      piece.bits = in.Word(8);
      piece.defined = false;
      break;
    default:  // not a conversion at all (%n is refused too: it writes)
      piece.defined = false;
      break;
  }
  return piece;
}

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"  // the formats are made by the fuzzer
#pragma clang diagnostic ignored "-Wformat-security"

struct Collect {
  std::string text;
  static void Sink(char c, void* self) { static_cast<Collect*>(self)->text += c; }
};

int Collected(Collect& collect, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = pic32::libc::FormatV(&Collect::Sink, &collect, format, args);
  va_end(args);
  return length;
}

template <typename... A>
void Check(const Piece& piece, size_t buffer_size, A... args) {
  const char* format = piece.format.c_str();
  std::unique_ptr<char[]> buffer(new char[buffer_size]);
  const int length = pic32::libc::FormatToBuffer(buffer.get(), buffer_size, format, args...);
  Collect whole;
  const int whole_length = Collected(whole, format, args...);
  if (length != whole_length || whole.text.size() != static_cast<size_t>(length)) {
    Broken("the buffered and the streamed output agree", piece.format);
  }
  if (buffer_size > 0) {
    const size_t kept = std::min(whole.text.size(), buffer_size - 1);
    if (std::memcmp(buffer.get(), whole.text.data(), kept) != 0 || buffer[kept] != '\0') {
      Broken("a full buffer keeps the start of the text and its terminator", piece.format);
    }
  }
  if (!piece.defined) return;
  const int host_length = std::snprintf(nullptr, 0, format, args...);
  std::string host(static_cast<size_t>(host_length) + 1, '\0');
  std::snprintf(host.data(), host.size(), format, args...);
  host.pop_back();
  if (host != whole.text) Broken("the same text as the host C library", piece.format + "\nhost:    [" + host + "]\nconsole: [" + whole.text + "]");
}

#pragma clang diagnostic pop

template <typename... V>
void WithStars(const Piece& piece, size_t buffer_size, V... value) {
  if (piece.stars == 0) Check(piece, buffer_size, value...);
  if (piece.stars == 1) Check(piece, buffer_size, piece.star_values[0], value...);
  if (piece.stars == 2) Check(piece, buffer_size, piece.star_values[0], piece.star_values[1], value...);
}

void Run(const Piece& piece, size_t buffer_size) {
  const uint64_t bits = piece.bits;
  switch (piece.arg) {
    case Arg::kNone: WithStars(piece, buffer_size); break;
    case Arg::kInt: WithStars(piece, buffer_size, static_cast<int>(bits)); break;
    case Arg::kLong: WithStars(piece, buffer_size, static_cast<long>(bits)); break;
    case Arg::kLongLong: WithStars(piece, buffer_size, static_cast<long long>(bits)); break;
    case Arg::kUnsigned: WithStars(piece, buffer_size, static_cast<unsigned>(bits)); break;
    case Arg::kUnsignedLong: WithStars(piece, buffer_size, static_cast<unsigned long>(bits)); break;
    case Arg::kUnsignedLongLong: WithStars(piece, buffer_size, static_cast<unsigned long long>(bits)); break;
    case Arg::kSize: WithStars(piece, buffer_size, static_cast<size_t>(bits)); break;
    case Arg::kMax: WithStars(piece, buffer_size, static_cast<intmax_t>(bits)); break;
    case Arg::kUnsignedMax: WithStars(piece, buffer_size, static_cast<uintmax_t>(bits)); break;
    case Arg::kPtrdiff: WithStars(piece, buffer_size, static_cast<ptrdiff_t>(bits)); break;
    case Arg::kDouble: {
      double value;
      std::memcpy(&value, &bits, sizeof value);
      WithStars(piece, buffer_size, value);
      break;
    }
    case Arg::kText: WithStars(piece, buffer_size, piece.text.c_str()); break;
    case Arg::kNullText: WithStars(piece, buffer_size, static_cast<const char*>(nullptr)); break;
    case Arg::kPointer: WithStars(piece, buffer_size, reinterpret_cast<void*>(static_cast<uintptr_t>(bits))); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  while (!in.empty()) {
    const size_t buffer_size = in.Byte() % 48;
    Run(Decode(in), buffer_size);
  }
  return 0;
}
