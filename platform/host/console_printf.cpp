// The host C library's vsnprintf does the formatting, one conversion at a time into a
// bounded buffer, so that output of any length reaches the console in pieces:
//   - literal text is written as it stands;
//   - each conversion is formatted on its own (a '*' width or precision taken from the
//     arguments first) and written whole when its text fits the buffer;
//   - a %s text that does not fit is written straight from the string, padded to its
//     width, so no string is cut;
//   - any other single conversion longer than kPieceSize - 1 characters (only a width
//     or precision of hundreds of digits makes one) is cut there;
//   - a format with positional arguments (%1$d) is formatted whole, at most
//     kPieceSize - 1 characters;
//   - a format that ends inside a conversion stops there, as the C library's does.
#include "console_printf.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "pic32/console.h"

// Every format here is built at run time from the caller's.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace pic32::host {
namespace {

constexpr size_t kPieceSize = 512;
constexpr char kFlagChars[] = "-+ #0'I";

enum class Length : uint8_t { kNone, kChar, kShort, kLong, kLongLong, kLongDouble, kIntMax, kSize, kPtrdiff };

struct Conversion {
  bool flags[sizeof kFlagChars - 1] = {};
  int width = -1;      // none
  int precision = -1;  // none
  Length length = Length::kNone;
  char length_text[3] = {};
  char conversion = '\0';
};

class Writer {
 public:
  void Put(char c) {
    console::PutChar(c);
    ++count_;
  }
  void Put(const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) Put(text[i]);
  }
  void Pad(int n) {
    for (int i = 0; i < n; ++i) Put(' ');
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int ParseNumber(const char*& p) {
  long long value = 0;
  while (IsDigit(*p)) {
    value = value * 10 + (*p++ - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(value);
}

// True when the format numbers its arguments: "%<digits>$" anywhere.
bool UsesPositionalArguments(const char* format) {
  for (const char* p = strchr(format, '%'); p != nullptr; p = strchr(p, '%')) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (IsDigit(*p)) ++p;
    if (*p == '$') return true;
  }
  return false;
}

// Reads one conversion from just after its '%'; '*' values are taken from `args`.
// Returns false when the format ends first.
bool ParseConversion(const char*& p, va_list& args, Conversion& out) {
  for (const char* flag; *p != '\0' && (flag = strchr(kFlagChars, *p)) != nullptr; ++p) {
    out.flags[flag - kFlagChars] = true;
  }
  if (*p == '*') {
    ++p;
    const int width = va_arg(args, int);
    if (width < 0) {
      out.flags[0] = true;  // a negative width is the '-' flag
      out.width = width == INT_MIN ? INT_MAX : -width;
    } else {
      out.width = width;
    }
  } else if (IsDigit(*p)) {
    out.width = ParseNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      const int precision = va_arg(args, int);
      out.precision = precision < 0 ? -1 : precision;  // negative: as if none
    } else {
      out.precision = ParseNumber(p);
    }
  }
  size_t n = 0;
  auto take = [&](Length length, int chars) {
    out.length = length;
    for (int i = 0; i < chars; ++i) out.length_text[n++] = *p++;
  };
  switch (*p) {
    case 'h': take(p[1] == 'h' ? Length::kChar : Length::kShort, p[1] == 'h' ? 2 : 1); break;
    case 'l': take(p[1] == 'l' ? Length::kLongLong : Length::kLong, p[1] == 'l' ? 2 : 1); break;
    case 'q': take(Length::kLongLong, 1); break;
    case 'L': take(Length::kLongDouble, 1); break;
    case 'j': take(Length::kIntMax, 1); break;
    case 'z':
    case 'Z': take(Length::kSize, 1); break;
    case 't': take(Length::kPtrdiff, 1); break;
    default: break;
  }
  if (*p == '\0') return false;
  out.conversion = *p++;
  return true;
}

// The conversion as a format of its own, with the '*' values written in.
void BuildFormat(const Conversion& c, char* out, size_t size) {
  size_t n = 0;
  out[n++] = '%';
  for (size_t i = 0; i < sizeof c.flags; ++i) {
    if (c.flags[i]) out[n++] = kFlagChars[i];
  }
  if (c.width >= 0) n += static_cast<size_t>(snprintf(out + n, size - n, "%d", c.width));
  if (c.precision >= 0) n += static_cast<size_t>(snprintf(out + n, size - n, ".%d", c.precision));
  snprintf(out + n, size - n, "%s%c", c.length_text, c.conversion);
}

// Formats one argument of type T; returns the full length of its text.
template <typename T>
int FormatArgument(char* piece, const char* format, va_list& args) {
  const T value = va_arg(args, T);
  return snprintf(piece, kPieceSize, format, value);
}

int FormatSigned(char* piece, const char* format, Length length, va_list& args) {
  switch (length) {
    case Length::kLong: return FormatArgument<long>(piece, format, args);
    case Length::kLongLong: return FormatArgument<long long>(piece, format, args);
    case Length::kIntMax: return FormatArgument<intmax_t>(piece, format, args);
    case Length::kSize: return FormatArgument<ptrdiff_t>(piece, format, args);
    case Length::kPtrdiff: return FormatArgument<ptrdiff_t>(piece, format, args);
    default: return FormatArgument<int>(piece, format, args);  // char and short arrive as int
  }
}

int FormatUnsigned(char* piece, const char* format, Length length, va_list& args) {
  switch (length) {
    case Length::kLong: return FormatArgument<unsigned long>(piece, format, args);
    case Length::kLongLong: return FormatArgument<unsigned long long>(piece, format, args);
    case Length::kIntMax: return FormatArgument<uintmax_t>(piece, format, args);
    case Length::kSize: return FormatArgument<size_t>(piece, format, args);
    case Length::kPtrdiff: return FormatArgument<size_t>(piece, format, args);
    default: return FormatArgument<unsigned>(piece, format, args);
  }
}

void StoreCount(const Conversion& c, va_list& args, int count) {
  switch (c.length) {
    case Length::kChar: *va_arg(args, signed char*) = static_cast<signed char>(count); break;
    case Length::kShort: *va_arg(args, short*) = static_cast<short>(count); break;
    case Length::kLong: *va_arg(args, long*) = count; break;
    case Length::kLongLong: *va_arg(args, long long*) = count; break;
    case Length::kIntMax: *va_arg(args, intmax_t*) = count; break;
    case Length::kSize: *va_arg(args, ptrdiff_t*) = count; break;
    case Length::kPtrdiff: *va_arg(args, ptrdiff_t*) = count; break;
    default: *va_arg(args, int*) = count; break;
  }
}

// A text too long for the buffer, written as the C library would format it.
void WriteLongString(Writer& out, const Conversion& c, const char* text) {
  const size_t limit = c.precision >= 0 ? static_cast<size_t>(c.precision) : SIZE_MAX;
  const size_t size = strnlen(text, limit);
  const int pad = c.width > 0 && static_cast<size_t>(c.width) > size ? c.width - static_cast<int>(size) : 0;
  const bool left = c.flags[0];
  if (!left) out.Pad(pad);
  out.Put(text, size);
  if (left) out.Pad(pad);
}

void WriteConversion(Writer& out, const Conversion& c, const char* spec_start, const char* spec_end, va_list& args) {
  char format[48];
  BuildFormat(c, format, sizeof format);
  char piece[kPieceSize];
  int length = 0;
  switch (c.conversion) {
    case '%': out.Put('%'); return;
    case 'n': StoreCount(c, args, out.count()); return;
    case 'd':
    case 'i': length = FormatSigned(piece, format, c.length, args); break;
    case 'o':
    case 'u':
    case 'x':
    case 'X': length = FormatUnsigned(piece, format, c.length, args); break;
    case 'c':
    case 'C':
      length = c.length == Length::kLong || c.conversion == 'C' ? FormatArgument<wint_t>(piece, format, args)
                                                               : FormatArgument<int>(piece, format, args);
      break;
    case 's':
      if (c.length != Length::kLong) {
        const char* text = va_arg(args, const char*);
        length = snprintf(piece, kPieceSize, format, text);
        if (length >= 0 && static_cast<size_t>(length) >= kPieceSize) {
          WriteLongString(out, c, text != nullptr ? text : "(null)");
          return;
        }
        break;
      }
      [[fallthrough]];
    case 'S':
    case 'p': length = FormatArgument<const void*>(piece, format, args); break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      length = c.length == Length::kLongDouble ? FormatArgument<long double>(piece, format, args)
                                               : FormatArgument<double>(piece, format, args);
      break;
    case 'm': length = snprintf(piece, kPieceSize, format); break;  // takes no argument
    default:
      // Not a conversion: the C library prints it as written.
      out.Put(spec_start, static_cast<size_t>(spec_end - spec_start));
      return;
  }
  if (length <= 0) return;
  out.Put(piece, static_cast<size_t>(length) < kPieceSize ? static_cast<size_t>(length) : kPieceSize - 1);
}

}  // namespace

int ConsoleVPrintf(const char* format, va_list args) {
  Writer out;
  va_list ap;
  va_copy(ap, args);
  if (UsesPositionalArguments(format)) {
    char piece[kPieceSize];
    const int length = vsnprintf(piece, sizeof piece, format, ap);
    if (length > 0) out.Put(piece, static_cast<size_t>(length) < kPieceSize ? static_cast<size_t>(length) : kPieceSize - 1);
  } else {
    for (const char* p = format; *p != '\0';) {
      if (*p != '%') {
        out.Put(*p++);
        continue;
      }
      const char* spec_start = p++;
      Conversion conversion;
      if (!ParseConversion(p, ap, conversion)) break;
      WriteConversion(out, conversion, spec_start, p, ap);
    }
  }
  va_end(ap);
  return out.count();
}

}  // namespace pic32::host
