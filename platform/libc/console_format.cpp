/*
 * Turns a format string and its arguments into characters handed one at a time to a caller's sink.
 * FormatV walks the string, sends plain text straight through, and has each '%' sequence parsed
 * into a Directive before its argument is fetched and rendered. The formatters measure their text
 * first and put it between OpenField and CloseField, so a padded field is never assembled in
 * memory. Doubles become one large integer, rounded once in binary and then split into decimal
 * digits. Arguments are consumed from one shared list, so the order of reads decides which value a
 * conversion gets.
 */
#include "console_format.h"

#include <stdint.h>

namespace pic32::libc {
namespace {

// ---- output -----------------------------------------------------------------------

class Output {
 public:
  Output(CharSink sink, void* context) : sink_(sink), context_(context) {}

  // Repeat and Write also go through here, so count_ matches the characters the sink was given and
  // can serve as the return value of FormatV.
  void Put(char c) {
    sink_(c, context_);
    ++count_;
  }
  void Repeat(char c, int times) {
    for (int i = 0; i < times; ++i) Put(c);
  }
  void Write(const char* text, int length) {
    for (int i = 0; i < length; ++i) Put(text[i]);
  }
  int count() const { return count_; }

 private:
  CharSink sink_;
  void* context_;
  int count_ = 0;
};

// ---- conversion directive -------------------------------------------------------

enum class Length : uint8_t { kDefault, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrdiff };

struct Directive {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool zero = false;   // '0'
  bool alt = false;    // '#'
  int width = 0;
  int precision = -1;  // -1: none given
  Length length = Length::kDefault;
  char conversion = 0;
};

// Appending a digit only below this bound keeps ParseNumber within int: the largest result is
// 99999999 * 10 + 9 = 999999999.
constexpr int kMaxWidth = 100000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leaves `p` on the first non-digit and gives 0 when there are no digits. Excess digits are
// skipped but still consumed, so "12345678901" yields 123456789 and parsing resumes after the
// whole number.
int ParseNumber(const char*& p) {
  int value = 0;
  while (IsDigit(*p)) {
    if (value < kMaxWidth) value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

// Pads a field of `body` characters (after an optional `prefix`) to the directive's width.
// `zeros` are put between prefix and body; the 0 flag turns the width padding into
// zeros there too when `zero_pad_allowed`.
struct Field {
  // Not owned and not necessarily terminated; prefix_length alone says how much is read, so the
  // pointer must stay valid until OpenField has run.
  const char* prefix = "";
  int prefix_length = 0;
  int zeros = 0;
  int body_length = 0;
};

// A field wider than the requested width gets no padding and is never cut. OpenField and
// CloseField must see the same field, since both derive the padding from it.
int PaddingOf(const Directive& directive, const Field& field) {
  const int total = field.prefix_length + field.zeros + field.body_length;
  return directive.width > total ? directive.width - total : 0;
}

// Spaces go before the prefix and zeros after it, so a sign stays in front: -42 with "%06d" has
// prefix 1 and body 2, giving "-", three zeros, "42". With the '-' flag the 0 flag has no effect
// and the padding is left to CloseField.
void OpenField(Output& out, const Directive& directive, const Field& field, bool zero_pad_allowed) {
  int padding = PaddingOf(directive, field);
  if (!directive.left && !(directive.zero && zero_pad_allowed)) out.Repeat(' ', padding);
  out.Write(field.prefix, field.prefix_length);
  if (!directive.left && directive.zero && zero_pad_allowed) out.Repeat('0', padding);
  out.Repeat('0', field.zeros);
}

void CloseField(Output& out, const Directive& directive, const Field& field) {
  if (directive.left) out.Repeat(' ', PaddingOf(directive, field));
}

// ---- integers -----------------------------------------------------------------------

// Divides `value` by `divisor` (below 2^16) in place and returns the remainder, with
// 32-bit divisions only: the chip has no 64-bit divide, and the runtime's costs 1 KB.
uint32_t DivideSmall(uint64_t& value, uint32_t divisor) {
  uint64_t quotient = 0;
  uint32_t remainder = 0;
  for (int shift = 48; shift >= 0; shift -= 16) {
    // The remainder is below `divisor`, so this fits 32 bits and its quotient fits 16. For 65541 /
    // 10, the third step leaves remainder 1 and the last divides 65536 + 5, giving 6554 remainder
    // 1.
    const uint32_t part = (remainder << 16) | static_cast<uint32_t>((value >> shift) & 0xFFFFu);
    quotient = (quotient << 16) | part / divisor;
    remainder = part % divisor;
  }
  value = quotient;
  return remainder;
}

// Digits of `value` in `base`, most significant first, into `digits`; returns their count.
int ToDigits(uint64_t value, unsigned base, bool upper, char (&digits)[24]) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The longest case is a 64-bit value in octal, 22 digits. Zero produces no digits at all;
  // FormatInteger decides whether a '0' is printed for it.
  char reversed[24];
  int n = 0;
  while (value != 0) reversed[n++] = symbols[DivideSmall(value, base)];
  for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

// Takes sign and magnitude separately so that one path serves signed, unsigned and pointer
// conversions. The digits are produced first because the zeros, prefix and padding all depend on
// their count.
void FormatInteger(Output& out, const Directive& directive, uint64_t magnitude, bool negative, bool is_signed) {
  unsigned base = 10;
  if (directive.conversion == 'x' || directive.conversion == 'X' || directive.conversion == 'p') base = 16;
  if (directive.conversion == 'o') base = 8;
  char digits[24];
  int count = ToDigits(magnitude, base, directive.conversion == 'X', digits);
  // Zero prints as "0" unless the precision is explicitly 0, when "%.0d" prints no digits.
  if (magnitude == 0 && directive.precision != 0) digits[count++] = '0';

  Field field;
  field.body_length = count;
  // Precision is a minimum digit count: 42 with "%.5d" gets three zeros and prints "00042".
  field.zeros = directive.precision > count ? directive.precision - count : 0;
  char prefix[2];
  if (is_signed && (negative || directive.plus || directive.space)) {
    // A minus sign wins over '+', and '+' wins over a space.
    prefix[0] = negative ? '-' : (directive.plus ? '+' : ' ');
    field.prefix_length = 1;
  } else if ((directive.alt || directive.conversion == 'p') && base == 16 && magnitude != 0) {
    // Zero takes no 0x prefix, so "%#x" prints it as plain "0".
    prefix[0] = '0';
    prefix[1] = directive.conversion == 'X' ? 'X' : 'x';
    field.prefix_length = 2;
  } else if (directive.alt && base == 8 && field.zeros == 0 && (count == 0 || digits[0] != '0')) {
    // The octal '#' flag asks for a leading 0, not a prefix: 8 prints as "010". Nothing is added
    // when precision zeros already lead; with "%#.0o" the value 0 has no digits, and this supplies
    // its single "0".
    field.zeros = 1;
  }
  field.prefix = prefix;
  // A given precision switches the 0 flag off, so 5 with "%08.3d" prints five spaces and "005".
  OpenField(out, directive, field, directive.precision < 0);
  out.Write(digits, count);
  CloseField(out, directive, field);
}

// ---- exact decimal expansion of a double ----------------------------------------------

// An unsigned integer of up to kWords 32-bit words, least significant first: enough for
// the largest double times 10^kMaxFloatPrecision.
class BigUint {
 public:
  // The largest double is below 2^1024 and 10^60 is below 2^200, so 1224 of these 1280 bits are
  // enough. Raising kMaxFloatPrecision means checking this and DecimalDigits::kChunks again.
  static constexpr int kWords = 40;

  explicit BigUint(uint64_t value) {
    words_[0] = static_cast<uint32_t>(value);
    words_[1] = static_cast<uint32_t>(value >> 32);
    size_ = 2;
    Trim();
  }

  // Relies on the top word in use being nonzero, which the operations keep by calling Trim where
  // words may become zero.
  bool IsZero() const { return size_ == 0; }

  // `factor` must not be 0, because the result is not trimmed. The product plus carry cannot
  // overflow 64 bits: (2^32 - 1)^2 + 2^32 - 1 is below 2^64.
  void MultiplySmall(uint32_t factor) {
    uint32_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const uint64_t product = static_cast<uint64_t>(words_[i]) * factor + carry;
      words_[i] = static_cast<uint32_t>(product);
      carry = static_cast<uint32_t>(product >> 32);
    }
    if (carry != 0 && size_ < kWords) words_[size_++] = carry;
  }

  void ShiftLeft(int bits) {
    const int word_shift = bits / 32;
    const int bit_shift = bits % 32;
    if (size_ == 0) return;
    // The extra word takes the bits pushed out of the top one; Trim drops it again if none were.
    int new_size = size_ + word_shift + 1;
    if (new_size > kWords) new_size = kWords;
    // Runs from the top down because the shift is in place and each word is built from words at or
    // below its own index.
    for (int i = new_size - 1; i >= 0; --i) {
      const int source = i - word_shift;
      uint32_t high = source >= 0 && source < size_ ? words_[source] : 0;
      uint32_t low = source - 1 >= 0 && source - 1 < size_ ? words_[source - 1] : 0;
      // A zero bit_shift is handled apart because shifting a 32-bit word by 32 is undefined.
      words_[i] = bit_shift == 0 ? high : (high << bit_shift) | (low >> (32 - bit_shift));
    }
    size_ = new_size;
    Trim();
  }

  // Shifts right by `bits`, rounding to nearest with ties to even.
  void ShiftRightRounded(int bits) {
    // `bits` must be at least 1. The half bit and everything under it are sampled before the shift
    // destroys them. For 0.125 with "%.2f" the exact quotient is 12.5: half is set, nothing lies
    // below it and 12 is even, so it stays 12; 0.375 gives 37.5 and goes up to 38.
    const bool half = Bit(bits - 1);
    bool below_half = false;
    for (int i = 0; i < bits - 1 && !below_half; ++i) below_half = Bit(i);
    const int word_shift = bits / 32;
    const int bit_shift = bits % 32;
    // Runs upward, the reverse of ShiftLeft, since each word is built from words at or above its
    // own index.
    for (int i = 0; i < size_; ++i) {
      const int source = i + word_shift;
      uint32_t low = source < size_ ? words_[source] : 0;
      uint32_t high = source + 1 < size_ ? words_[source + 1] : 0;
      words_[i] = bit_shift == 0 ? low : (low >> bit_shift) | (high << (32 - bit_shift));
    }
    Trim();
    // An empty number counts as even, so 0.5 with "%.0f" gives 0, while 0.75 has a bit below the
    // half and AddOne makes it 1.
    if (half && (below_half || (size_ > 0 && (words_[0] & 1u) != 0))) AddOne();
  }

  // Divides by `divisor` (below 2^16) and returns the remainder; 32-bit arithmetic only.
  uint32_t DivideSmall(uint32_t divisor) {
    uint32_t remainder = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      // Each word is divided as two 16-bit halves, top first, with the remainder carried down. As
      // the remainder is below 2^16, neither partial dividend exceeds 32 bits.
      const uint32_t high = (remainder << 16) | (words_[i] >> 16);
      const uint32_t low = ((high % divisor) << 16) | (words_[i] & 0xFFFFu);
      words_[i] = ((high / divisor) << 16) | (low / divisor);
      remainder = low % divisor;
    }
    Trim();
    return remainder;
  }

 private:
  bool Bit(int index) const {
    // Bits past the top read as 0, which lets ShiftRightRounded shift by more than the number's
    // length.
    if (index < 0 || index / 32 >= size_) return false;
    return ((words_[index / 32] >> (index % 32)) & 1u) != 0;
  }
  void AddOne() {
    for (int i = 0; i < size_; ++i) {
      // A word that wraps to 0 passes the carry on; if all wrap, or there are none, a new top word
      // of 1 is appended.
      if (++words_[i] != 0) return;
    }
    if (size_ < kWords) words_[size_++] = 1;
  }
  void Trim() {
    while (size_ > 0 && words_[size_ - 1] == 0) --size_;
  }

  uint32_t words_[kWords] = {};
  int size_ = 0;
};

// The decimal digits of an integer, kept as base-10000 chunks, least significant first.
class DecimalDigits {
 public:
  // Consumes `value`.
  explicit DecimalDigits(BigUint& value) {
    while (!value.IsZero() && count_ < kChunks) chunks_[count_++] = static_cast<uint16_t>(value.DivideSmall(10000));
  }

  // Only the top chunk can have leading zeros that do not count. 1234567 is stored as 4567 and
  // 123, so the result is 4 + 3 = 7; zero has no chunks and gives 0.
  int DigitCount() const {
    if (count_ == 0) return 0;
    int top = chunks_[count_ - 1];
    int digits = 4 * (count_ - 1);
    do {
      ++digits;
      top /= 10;
    } while (top != 0);
    return digits;
  }

  // Digit `index` counted from the least significant (0); 0 past the top.
  char Digit(int index) const {
    // For 1234567, index 5 falls in chunk 1, which is 123; dropping one digit leaves 12, so the
    // answer is '2'.
    const int chunk = index / 4;
    if (chunk >= count_) return '0';
    int value = chunks_[chunk];
    for (int i = 0; i < index % 4; ++i) value /= 10;
    return static_cast<char>('0' + value % 10);
  }

 private:
  // Room for 400 digits; the largest double has 309 before the point, plus at most 60 after it.
  static constexpr int kChunks = 100;
  uint16_t chunks_[kChunks] = {};
  int count_ = 0;
};

// Copies the bytes because reading a double through an integer pointer would break the aliasing
// rules. FormatFixed expects the 64-bit IEEE layout.
uint64_t BitsOf(double value) {
  uint64_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Scales the value to an integer holding all the printed digits, rounds that once, then places the
// point by digit position. Working on the integer keeps the result exact and lets a carry run into
// the integer part, as in 9.99 printing "10.0" with "%.1f".
void FormatFixed(Output& out, const Directive& directive, double value) {
  const uint64_t bits = BitsOf(value);
  // Taken from the sign bit rather than a comparison, so -0.0 and negative values that round to
  // zero keep their minus.
  const bool negative = (bits >> 63) != 0;
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FFu);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const bool upper = directive.conversion == 'F';

  char sign = 0;
  if (negative) {
    sign = '-';
  } else if (directive.plus) {
    sign = '+';
  } else if (directive.space) {
    sign = ' ';
  }
  Field field;
  field.prefix = &sign;
  field.prefix_length = sign != 0 ? 1 : 0;

  if (biased_exponent == 0x7FF) {
    const char* text = fraction != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    field.body_length = 3;
    // Zero padding is refused here, so "%06f" pads infinity with spaces.
    OpenField(out, directive, field, false);
    out.Write(text, 3);
    CloseField(out, directive, field);
    return;
  }

  // value = mantissa * 2^exponent exactly; the printed digits are
  // round(|value| * 10^precision) with the point placed `precision` digits from the right.
  const uint64_t mantissa = biased_exponent == 0 ? fraction : fraction | (uint64_t{1} << 52);
  // 1075 is the bias 1023 plus the 52 fraction bits: 1.0 has mantissa 2^52 and exponent -52.
  // Subnormals have no implicit top bit and use the exponent of biased value 1.
  const int exponent = (biased_exponent == 0 ? 1 : biased_exponent) - 1075;
  const int precision = directive.precision < 0 ? 6 : directive.precision;
  // The cap keeps the big integer and the digit chunks within their fixed sizes; the digits beyond
  // it are added as zeros at the end.
  const int exact_precision = precision < kMaxFloatPrecision ? precision : kMaxFloatPrecision;

  BigUint scaled(mantissa);
  // Multiplies by 5^precision only, since 10^p = 5^p * 2^p and the power of two joins the shift
  // below. 5^13 is the largest power of five that fits 32 bits, so precision 60 takes four steps
  // of 13 and one of 8.
  for (int left = exact_precision; left > 0; left -= 13) {
    static constexpr uint32_t kPowersOfFive[] = {1,      5,       25,       125,       625,
                                                 3125,   15625,   78125,    390625,    1953125,
                                                 9765625, 48828125, 244140625, 1220703125};
    scaled.MultiplySmall(kPowersOfFive[left < 13 ? left : 13]);
  }
  // For 2.5 with "%.1f" the mantissa is 1.25 * 2^52 and the exponent -51; times 5 and shifted
  // right by 50 this gives 25, printed as "2.5".
  const int binary_shift = exponent + exact_precision;
  if (binary_shift >= 0) {
    scaled.ShiftLeft(binary_shift);
  } else {
    scaled.ShiftRightRounded(-binary_shift);
  }
  const DecimalDigits digits(scaled);  // consumes `scaled`

  const int digit_count = digits.DigitCount();
  // At least one digit precedes the point: 0.05 with "%.2f" becomes 5, and Digit supplies '0' for
  // the positions above it.
  const int integer_digits = digit_count > exact_precision ? digit_count - exact_precision : 1;
  const bool point = precision > 0 || directive.alt;
  // Must equal the number of characters put out between OpenField and CloseField, or the padding
  // comes out wrong.
  field.body_length = integer_digits + (point ? 1 : 0) + precision;
  OpenField(out, directive, field, true);
  for (int i = integer_digits - 1; i >= 0; --i) out.Put(digits.Digit(i + exact_precision));
  if (point) out.Put('.');
  for (int i = exact_precision - 1; i >= 0; --i) out.Put(digits.Digit(i));
  out.Repeat('0', precision - exact_precision);
  CloseField(out, directive, field);
}

// ---- strings and characters ---------------------------------------------------------

void FormatString(Output& out, const Directive& directive, const char* text) {
  // A null string prints "(null)" only when the precision leaves room for all six characters;
  // otherwise it prints as empty, never as a fragment.
  if (text == nullptr) text = directive.precision < 0 || directive.precision >= 6 ? "(null)" : "";
  int length = 0;
  while (text[length] != '\0' && (directive.precision < 0 || length < directive.precision)) ++length;
  Field field;
  field.body_length = length;
  OpenField(out, directive, field, false);
  out.Write(text, length);
  CloseField(out, directive, field);
}

// The character is written by count, so a '\0' is output and counted like any other.
void FormatChar(Output& out, const Directive& directive, char c) {
  Field field;
  field.body_length = 1;
  OpenField(out, directive, field, false);
  out.Put(c);
  CloseField(out, directive, field);
}

// ---- the format walk ----------------------------------------------------------------

// Reads the conversion directive after a '%'; `p` ends on the conversion character.
Directive ParseDirective(const char*& p, va_list& args) {
  Directive directive;
  for (;; ++p) {
    if (*p == '-') {
      directive.left = true;
    } else if (*p == '+') {
      directive.plus = true;
    } else if (*p == ' ') {
      directive.space = true;
    } else if (*p == '0') {
      directive.zero = true;
    } else if (*p == '#') {
      directive.alt = true;
    } else {
      break;
    }
  }
  if (*p == '*') {
    directive.width = va_arg(args, int);
    if (directive.width < 0) {
      directive.left = true;
      // A negative '*' width means left-aligned with its magnitude, so -8 acts as "-8". The clamp
      // comes before the negation because INT_MIN has no positive counterpart.
      directive.width = directive.width < -kMaxWidth ? kMaxWidth : -directive.width;
    }
    ++p;
  } else {
    directive.width = ParseNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      directive.precision = va_arg(args, int);
      // A negative '*' precision counts as none given, so the conversion's default applies.
      if (directive.precision < 0) directive.precision = -1;
      ++p;
    } else {
      // A '.' with no digits after it gives precision 0, not the default.
      directive.precision = ParseNumber(p);
    }
  }
  switch (*p) {
    case 'h':
      directive.length = p[1] == 'h' ? Length::kChar : Length::kShort;
      p += p[1] == 'h' ? 2 : 1;
      break;
    case 'l':
      directive.length = p[1] == 'l' ? Length::kLongLong : Length::kLong;
      p += p[1] == 'l' ? 2 : 1;
      break;
    case 'z': directive.length = Length::kSize; ++p; break;
    case 'j': directive.length = Length::kMax; ++p; break;
    case 't': directive.length = Length::kPtrdiff; ++p; break;
    default: break;
  }
  // This is '\0' when the format ends inside the directive; FormatV checks for that before moving
  // on.
  directive.conversion = *p;
  return directive;
}

// Variadic char and short arguments arrive promoted to int, so they are read as int and then
// narrowed: 300 with "%hhd" prints 44.
int64_t SignedArgument(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<signed char>(va_arg(args, int));
    case Length::kShort: return static_cast<short>(va_arg(args, int));
    case Length::kLong: return va_arg(args, long);
    case Length::kLongLong: return va_arg(args, long long);
    case Length::kSize: return static_cast<int64_t>(va_arg(args, size_t));
    case Length::kMax: return va_arg(args, intmax_t);
    case Length::kPtrdiff: return va_arg(args, ptrdiff_t);
    case Length::kDefault: break;
  }
  return va_arg(args, int);
}

uint64_t UnsignedArgument(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::kShort: return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::kLong: return va_arg(args, unsigned long);
    case Length::kLongLong: return va_arg(args, unsigned long long);
    case Length::kSize: return va_arg(args, size_t);
    case Length::kMax: return va_arg(args, uintmax_t);
    case Length::kPtrdiff: return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    case Length::kDefault: break;
  }
  return va_arg(args, unsigned);
}

void Convert(Output& out, const Directive& directive, va_list& args) {
  switch (directive.conversion) {
    case 'd':
    case 'i': {
      const int64_t value = SignedArgument(directive.length, args);
      // Negates in unsigned arithmetic, because the most negative int64_t has no positive
      // counterpart; its magnitude comes out as 2^63.
      const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
      FormatInteger(out, directive, magnitude, value < 0, true);
      break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': FormatInteger(out, directive, UnsignedArgument(directive.length, args), false, false); break;
    case 'p': {
      const void* pointer = va_arg(args, void*);
      if (pointer == nullptr) {
        Directive text = directive;
        // Clears the precision so that "(nil)" is not cut short; width and alignment still apply.
        text.precision = -1;
        FormatString(out, text, "(nil)");
      } else {
        FormatInteger(out, directive, reinterpret_cast<uintptr_t>(pointer), false, false);
      }
      break;
    }
    case 'f':
    case 'F': FormatFixed(out, directive, va_arg(args, double)); break;
    case 'c': FormatChar(out, directive, static_cast<char>(va_arg(args, int))); break;
    case 's': FormatString(out, directive, va_arg(args, const char*)); break;
    default: break;
  }
}

// Conversions without an implementation still take their argument, so that the ones
// after them print the right values.
void SkipArgument(const Directive& directive, va_list& args) {
  switch (directive.conversion) {
    case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': (void)va_arg(args, double); break;
    default: break;
  }
}

// Must agree with the cases in Convert: a conversion added there but not here would be copied out
// as text. '%' is handled by FormatV before this is asked.
bool IsKnownConversion(char c) {
  switch (c) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p':
    case 'f': case 'F': case 'c': case 's': case '%':
      return true;
    default:
      return false;
  }
}

}  // namespace

int FormatV(CharSink sink, void* context, const char* format, va_list args) {
  Output out(sink, context);
  va_list walk;
  // Where va_list is an array type, the parameter `args` is really a pointer and could not bind to
  // the va_list& of the helpers; the local copy can.
  va_copy(walk, args);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    const char* start = p;
    ++p;
    const Directive directive = ParseDirective(p, walk);
    if (directive.conversion == '%') {
      out.Put('%');
    } else if (IsKnownConversion(directive.conversion)) {
      Convert(out, directive, walk);
    } else {
      // Unknown or missing conversion: copy the text as written and go on after it.
      SkipArgument(directive, walk);
      // With the format "50%", `p` is already on the terminator, so only "%" is copied. The break
      // below then keeps the loop's ++p from stepping past the end.
      const char* end = *p == '\0' ? p : p + 1;
      out.Write(start, static_cast<int>(end - start));
      if (*p == '\0') break;
    }
  }
  va_end(walk);
  return out.count();
}

namespace {
// `used` counts characters offered, not stored, so it can exceed `size`.
struct BufferSink {
  char* buffer;
  size_t size;
  size_t used;
};

void PutToBuffer(char c, void* context) {
  auto* sink = static_cast<BufferSink*>(context);
  // Keeps the last byte free for the terminator. Written as used + 1 < size because size - 1 would
  // wrap around for a size of 0.
  if (sink->used + 1 < sink->size) sink->buffer[sink->used] = c;
  ++sink->used;
}
}  // namespace

int FormatToBufferV(char* buffer, size_t size, const char* format, va_list args) {
  BufferSink sink{buffer, size, 0};
  const int length = FormatV(PutToBuffer, &sink, format, args);
  // "hello" into a size of 4 stores "hel", puts the terminator at index 3 and returns 5. With size
  // 0 the buffer is not touched, so the call can be used just to measure.
  if (size > 0) buffer[sink.used < size ? sink.used : size - 1] = '\0';
  return length;
}

int FormatToBuffer(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = FormatToBufferV(buffer, size, format, args);
  va_end(args);
  return length;
}

}  // namespace pic32::libc
