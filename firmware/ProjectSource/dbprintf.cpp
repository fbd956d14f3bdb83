#include "dbprintf.h"

#include <stdarg.h>
#include <stdint.h>

#include "terminal.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr const char* kBadConversion = "BAD";
constexpr const char* kNullText = "(null)";

// Digits of one number, built from the right; the widest is 4294967295 in base 10.
constexpr size_t kMaxDigits = 10;
char FieldBuf[kMaxDigits + 1];

// Appends while there is room; *pBuf never passes pEnd.
void Append(char** pBuf, const char* pEnd, char c) {
  if (*pBuf < pEnd) *(*pBuf)++ = c;
}

void AppendText(char** pBuf, const char* pEnd, const char* text) {
  while (*text != '\0') Append(pBuf, pEnd, *text++);
}

// Writes the digits of val in base (10 or 16) at *pBuf and advances it past them.
void uitoa(char** pBuf, const char* pEnd, uint32_t val, uint32_t base) {
  if (val == 0) {
    Append(pBuf, pEnd, '0');
    return;
  }
  char* digit = &FieldBuf[kMaxDigits];
  *digit = '\0';
  while (val != 0) {
    *--digit = kDigits[val % base];
    val /= base;
  }
  AppendText(pBuf, pEnd, digit);
}

}  // namespace

void DB_printf(const char* Format, ...) {
  char line[kDbLineChars + 1];
  char* pBuf = line;
  const char* const pEnd = line + kDbLineChars;
  va_list args;
  va_start(args, Format);
  for (const char* p = Format; *p != '\0'; ++p) {
    if (*p != '%') {
      Append(&pBuf, pEnd, *p);
      continue;
    }
    switch (*++p) {
      case 'd': {
        const int value = va_arg(args, int);
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (value < 0) {
          Append(&pBuf, pEnd, '-');
          magnitude = 0u - magnitude;  // also right for the most negative value
        }
        uitoa(&pBuf, pEnd, magnitude, 10);
        break;
      }
      case 'u': uitoa(&pBuf, pEnd, va_arg(args, unsigned), 10); break;
      case 'x': uitoa(&pBuf, pEnd, va_arg(args, unsigned), 16); break;
      case 'c': Append(&pBuf, pEnd, static_cast<char>(va_arg(args, int))); break;
      case 's': {
        const char* text = va_arg(args, const char*);
        AppendText(&pBuf, pEnd, text != nullptr ? text : kNullText);
        break;
      }
      case '%': Append(&pBuf, pEnd, '%'); break;
      case '\0': --p; [[fallthrough]];  // a lone percent sign at the end: stop there
      default: AppendText(&pBuf, pEnd, kBadConversion); break;
    }
  }
  va_end(args);
  *pBuf = '\0';

  // Written by length, so a %c of 0 goes out like any other character.
  for (const char* q = line; q < pBuf; ++q) {
    if (*q == '\n') Terminal_WriteByte('\r');
    Terminal_WriteByte(static_cast<uint8_t>(*q));
  }
}
