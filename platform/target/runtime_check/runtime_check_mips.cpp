// The runtime check on MIPS code: compiled and linked exactly like the firmware (clang,
// soft float, the libgcc soft-fp archive, the console formatter), run under qemu-mipsel.
// It computes floating-point and 64-bit operations with the compiler's own code (the
// runtime calls clang emits) and formats values with the console's printf formatter,
// and writes each case as one line: operands and results in hex, formatted text as is.
// The host side (host_tools/runtime_check.cpp) recomputes every line with the host's
// hardware arithmetic and C library.
#include <stddef.h>
#include <stdint.h>

#include "console_format.h"
#include "runtime_cases.h"

namespace {

// ---- output through Linux system calls ------------------------------------------------

long WriteOut(const char* data, size_t size) {
  // The MIPS o32 system call convention fixes these registers: the number goes in $2 and the
  // arguments in $4 to $6. The kernel returns the result in $2 and an error flag in $7, so number
  // is both input and output.
  register long number __asm__("$2") = 4004;  // write
  register long fd __asm__("$4") = 1;
  register const char* buffer __asm__("$5") = data;
  register size_t length __asm__("$6") = size;
  register long error __asm__("$7");
  // The clobber list names the registers the kernel may change, so the compiler keeps no live
  // value there. "memory" makes it store the buffer's bytes before the call reads them.
  __asm__ volatile("syscall"
                   : "+r"(number), "=r"(error)
                   : "r"(fd), "r"(buffer), "r"(length)
                   : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi",
                     "lo");
  // On failure $2 holds a positive error number that would look like a byte count, so the flag in
  // $7 decides.
  return error != 0 ? -1 : number;
}

// Collects output in a fixed buffer, so that a system call is made per full buffer rather than per
// character. The destructor writes out the remainder.
class Out {
 public:
  ~Out() { Flush(); }
  void Char(char c) {
    // Flushing before the store keeps used_ within the buffer; Flush leaves used_ at 0 even when
    // writing fails, so there is room afterwards.
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = c;
  }
  void Text(const char* text) {
    while (*text != '\0') Char(*text++);
  }
  // Digits come out lowest first and are then sent in reverse: 0x1a0 is stored as 0, a, 1 and
  // written as "1a0". There are no leading zeros, and the do-while gives a zero value its one
  // digit. Sixteen places hold any 64-bit value.
  void Hex(uint64_t value) {
    char digits[16];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 15u];
      value >>= 4;
    } while (value != 0);
    while (count > 0) Char(digits[--count]);
  }
  void Field(uint64_t value) {
    Char(' ');
    Hex(value);
  }
  // A write may accept only part of the data, so the loop resumes at the first unwritten byte. A
  // zero or failed write ends it and the rest of the buffer is dropped.
  void Flush() {
    size_t done = 0;
    while (done < used_) {
      const long written = WriteOut(buffer_ + done, used_ - done);
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    used_ = 0;
  }

 private:
  char buffer_[8192];
  size_t used_ = 0;
};

// ---- operands ------------------------------------------------------------------------------

uint64_t state = 0x0123456789ABCDEFull;

// The seed is a constant, so each run yields the same sequence. All case functions draw from this
// one state: adding, removing or reordering a draw changes every later operand.
uint64_t Next() {  // splitmix64
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Copying the bytes keeps the exact pattern, including the sign of zero and NaN payloads, which a
// numeric conversion would lose.
uint32_t Bits(float value) {
  uint32_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}
uint64_t Bits(double value) {
  uint64_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}
float Float(uint32_t bits) {
  float value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}
double Double(uint64_t bits) {
  double value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}

// Covers both zeros, the smallest normal, the largest and smallest subnormals, the largest finite
// value, both infinities and two NaNs that differ in the top fraction bit. 0x4B800001 is 16777218,
// just above 2^24, where neighbouring floats are 2 apart.
constexpr uint32_t kSpecialFloats[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x40400000, 0x43960000 /* 300 */,
    0x49742400 /* 1e6 */, 0x414CCCCD /* 12.8 */, 0x00800000, 0x007FFFFF, 0x00000001, 0x7F7FFFFF, 0x7F800000,
    0xFF800000, 0x7FC00000, 0x7FBFFFFF, 0x4B800001, 0x4F800000 /* 2^32 */, 0x4F000000 /* 2^31 */, 0xCF000000,
};
constexpr uint64_t kSpecialDoubles[] = {
    0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x3FE0000000000000,
    0x402999999999999A /* 12.8 */, 0x412E848000000000 /* 1e6 */, 0x0010000000000000,
    0x000FFFFFFFFFFFFF, 0x0000000000000001, 0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000,
    0x7FF8000000000000, 0x41F0000000000000 /* 2^32 */, 0x43F0000000000000 /* 2^64 */, 0x43E0000000000000,
    0xC3E0000000000000, 0x4340000000000001,
};
constexpr unsigned kSpecialFloatCount = sizeof(kSpecialFloats) / sizeof(kSpecialFloats[0]);
constexpr unsigned kSpecialDoubleCount = sizeof(kSpecialDoubles) / sizeof(kSpecialDoubles[0]);
constexpr unsigned kRandomCases = 4000;

// Raw bit patterns (every class of value) or moderate magnitudes, in turn.
float RandomFloat(unsigned i) {
  // The draw happens even when a special value is returned. The first 21 * 21 = 441 indices pair
  // each special value with each other one: here i / 21 picks the first operand, in SecondFloat i
  // % 21 picks the second. Index 43 gives entries 2 and 1, which are 1.0 and -0.0.
  const uint64_t r = Next();
  if (i < kSpecialFloatCount * kSpecialFloatCount) {
    return Float(kSpecialFloats[(i / kSpecialFloatCount) % kSpecialFloatCount]);
  }
  if (r % 2 == 0) return Float(static_cast<uint32_t>(r >> 16));
  // The biased exponent runs from 97 to 156, so magnitudes lie from 2^-30 to just below 2^30.
  // Products and quotients of two such values neither overflow nor become subnormal.
  const uint32_t exponent = static_cast<uint32_t>(127 - 30 + (r >> 8) % 60);
  return Float(static_cast<uint32_t>(r >> 63 << 31) | exponent << 23 | (static_cast<uint32_t>(r >> 20) & 0x7FFFFFu));
}

double RandomDouble(unsigned i) {
  const uint64_t r = Next();
  if (i < kSpecialDoubleCount * kSpecialDoubleCount) {
    return Double(kSpecialDoubles[(i / kSpecialDoubleCount) % kSpecialDoubleCount]);
  }
  // Past the special pairs both branches take a second draw, since the bits of r that choose the
  // branch, exponent and sign should not also fill the fraction.
  if (r % 2 == 0) return Double(Next());
  // The biased exponent runs from 963 to 1082, giving magnitudes from 2^-60 to just below 2^60.
  const uint64_t exponent = 1023 - 60 + (r >> 8) % 120;
  return Double((r >> 63 << 63) | exponent << 52 | (Next() & 0xFFFFFFFFFFFFFull));
}

// Passing the number of special pairs as the index sends RandomFloat straight to its random
// branch. Within the special pairs this function takes no draw of its own.
float SecondFloat(unsigned i) {
  return i < kSpecialFloatCount * kSpecialFloatCount ? Float(kSpecialFloats[i % kSpecialFloatCount])
                                                      : RandomFloat(kSpecialFloatCount * kSpecialFloatCount);
}
double SecondDouble(unsigned i) {
  return i < kSpecialDoubleCount * kSpecialDoubleCount ? Double(kSpecialDoubles[i % kSpecialDoubleCount])
                                                        : RandomDouble(kSpecialDoubleCount * kSpecialDoubleCount);
}

// ---- the cases ------------------------------------------------------------------------------

// Operands pass through volatile variables so that the compiler cannot fold anything:
// every operation is a runtime call.
template <typename T>
T Opaque(T value) {
  volatile T copy = value;
  return copy;
}

void FloatCases(Out& out) {
  // 441 special pairs and 4000 random ones give 4441 lines.
  constexpr unsigned kCount = kSpecialFloatCount * kSpecialFloatCount + kRandomCases;
  for (unsigned i = 0; i < kCount; ++i) {
    const float a = Opaque(RandomFloat(i));
    const float b = Opaque(SecondFloat(i));
    out.Text("f");
    out.Field(Bits(a));
    out.Field(Bits(b));
    out.Field(Bits(a + b));
    out.Field(Bits(a - b));
    out.Field(Bits(a * b));
    out.Field(Bits(a / b));
    // Six comparison results packed as bits 0 to 5. For 1 and 2, the bits for !=, < and <= give e;
    // equal operands give 29; a NaN on either side leaves only !=, which gives 2.
    out.Field(static_cast<uint32_t>(a == b) | (a != b) << 1 | (a < b) << 2 | (a <= b) << 3 | (a > b) << 4 |
              (a >= b) << 5);
    out.Field(Bits(static_cast<double>(a)));
    out.Field(Bits(-a));
    out.Char('\n');
  }
}

void DoubleCases(Out& out) {
  constexpr unsigned kCount = kSpecialDoubleCount * kSpecialDoubleCount + kRandomCases;
  for (unsigned i = 0; i < kCount; ++i) {
    const double a = Opaque(RandomDouble(i));
    const double b = Opaque(SecondDouble(i));
    out.Text("d");
    out.Field(Bits(a));
    out.Field(Bits(b));
    out.Field(Bits(a + b));
    out.Field(Bits(a - b));
    out.Field(Bits(a * b));
    out.Field(Bits(a / b));
    out.Field(static_cast<uint32_t>(a == b) | (a != b) << 1 | (a < b) << 2 | (a <= b) << 3 | (a > b) << 4 |
              (a >= b) << 5);
    // Narrowing reaches cases the arithmetic above does not: large doubles become infinity, small
    // ones round to a subnormal float or zero.
    out.Field(Bits(static_cast<float>(a)));
    out.Char('\n');
  }
}

// Integer to floating point, and floating point to integer where that is defined.
void ConversionCases(Out& out) {
  for (unsigned i = 0; i < kRandomCases; ++i) {
    // The random shift of 0 to 63 spreads the values over all bit lengths; unshifted draws would
    // nearly all be close to 2^64.
    const uint64_t r = Opaque(Next() >> (Next() % 64));
    const uint32_t u = static_cast<uint32_t>(r);
    out.Text("i");
    out.Field(r);
    // The same 32 bits are converted as unsigned and as signed: 0xFFFFFFFF becomes 4294967296 as
    // an unsigned float, after rounding, but -1 as a signed one.
    out.Field(Bits(static_cast<float>(u)));
    out.Field(Bits(static_cast<float>(static_cast<int32_t>(u))));
    out.Field(Bits(static_cast<double>(u)));
    out.Field(Bits(static_cast<double>(static_cast<int32_t>(u))));
    out.Field(Bits(static_cast<float>(r)));
    out.Field(Bits(static_cast<float>(static_cast<int64_t>(r))));
    out.Field(Bits(static_cast<double>(r)));
    out.Field(Bits(static_cast<double>(static_cast<int64_t>(r))));
    out.Char('\n');

    const double d = Opaque(RandomDouble(kSpecialDoubleCount * kSpecialDoubleCount));
    const float f = Opaque(static_cast<float>(d));
    // Only values inside every target type's range: the host reads this line as such.
    if (d > -1.0 && d < 2147483648.0 && f > -1.0f && f < 2147483648.0f) {
      // Values just above -1 are allowed because truncation makes them 0, which unsigned types
      // hold too. A NaN fails the comparisons. The float is tested separately since narrowing can
      // round up to the limit: 2147483647.9 becomes 2147483648.0f.
      out.Text("t");
      out.Field(Bits(d));
      out.Field(static_cast<uint32_t>(static_cast<int32_t>(d)));
      out.Field(static_cast<uint32_t>(d));
      out.Field(static_cast<uint64_t>(static_cast<int64_t>(d)));
      out.Field(static_cast<uint64_t>(d));
      out.Field(Bits(f));
      out.Field(static_cast<uint32_t>(static_cast<int32_t>(f)));
      out.Field(static_cast<uint32_t>(f));
      out.Char('\n');
    }
  }
}

void IntegerCases(Out& out) {
  for (unsigned i = 0; i < kRandomCases; ++i) {
    const uint64_t a = Opaque(Next() >> (Next() % 64));
    uint64_t b = Opaque(Next() >> (Next() % 64));
    // A zero divisor has no defined result, so it becomes 1 before the line is written.
    if (b == 0) b = 1;
    const int64_t sa = static_cast<int64_t>(a);
    // The lowest 64-bit integer divided by -1 overflows, so a signed divisor of -1 becomes 1. The
    // line still shows b as all ones, and recomputing the signed results needs the same
    // substitution.
    const int64_t sb = static_cast<int64_t>(b) == -1 ? 1 : static_cast<int64_t>(b);
    // Stays within 0 to 63, as a shift by 64 is undefined. It is not written out, since b % 64
    // gives it again.
    const unsigned shift = static_cast<unsigned>(Opaque(b % 64));
    out.Text("q");
    out.Field(a);
    out.Field(b);
    out.Field(a / b);
    out.Field(a % b);
    out.Field(static_cast<uint64_t>(sa / sb));
    out.Field(static_cast<uint64_t>(sa % sb));
    out.Field(a * b);
    out.Field(a << shift);
    out.Field(a >> shift);
    out.Field(static_cast<uint64_t>(sa >> shift));
    out.Field(static_cast<uint32_t>(a < b) | (sa < sb) << 1);
    out.Char('\n');
  }
}

// The firmware's chains for periods 0 .. 2^16 and a sweep above.
void FirmwareCases(Out& out) {
  for (uint32_t step = 0; step <= 70000; ++step) {
    // Steps 0 to 65536 are used as periods directly; the remaining 4464 are random 32-bit values.
    const uint32_t period = Opaque(step <= 65536 ? step : static_cast<uint32_t>(Next()));
    // Period 500 gives 2000 Hz, an interval of 6400 and all four flags, f. Period 0 gives
    // infinity, which sets only the two lower-bound flags, 5.
    const float frequency = 1000000.0f / static_cast<float>(period);
    const double interval = static_cast<double>(period) * 12.8;
    out.Text("b");
    out.Field(period);
    out.Field(Bits(frequency));
    out.Field(Bits(static_cast<double>(frequency)));
    out.Field(static_cast<uint32_t>(frequency > 1000.0f) | (frequency < 3000.0f) << 1 | (frequency >= 1250.0f) << 2 |
              (frequency <= 2500.0f) << 3);
    out.Field(Bits(interval));
    // Converting a double of 2^32 or more to uint32_t is undefined, so periods from 335544320 up
    // write 0 instead.
    out.Field(interval < 4294967296.0 ? static_cast<uint32_t>(interval) : 0u);
    out.Char('\n');
  }
}

// printf formatter: the format index, the value's bits, then the text. The formats come
// from the shared table.
#pragma clang diagnostic ignored "-Wformat-nonliteral"
template <typename... Args>
void Formatted(Out& out, const char* format, Args... args) {
  // The text goes last on the line because it may itself contain spaces. The longest float case,
  // "%.17f" of a value near -1.8e308, takes 328 characters and a terminator, well within the
  // buffer.
  out.Char(' ');
  char text[512];
  pic32::libc::FormatToBuffer(text, sizeof text, format, args...);
  out.Text(text);
  out.Char('\n');
}

void FormatCases(Out& out) {
  for (unsigned i = 0; i < 20000; ++i) {
    const unsigned format = i % runtime_check::kFloatFormatCount;
    double value;
    switch (i % 4) {
      case 0: value = static_cast<double>(1000000.0f / static_cast<float>(Opaque(static_cast<uint32_t>(Next() % 100000)))); break;
      case 1: value = RandomDouble(kSpecialDoubleCount * kSpecialDoubleCount); break;
      // Multiples of 1/1024 are exact in binary, so true rounding ties occur: 256 / 1024 = 0.25
      // lies exactly between two results of "%.1f".
      case 2: value = static_cast<double>(static_cast<int32_t>(Next() % 2000001) - 1000000) / 1024.0; break;
      // The first 19 passes through this branch (i = 3, 7, ... 75) take the special doubles in
      // order; later ones use raw bit patterns.
      default: value = i < 4 * kSpecialDoubleCount ? Double(kSpecialDoubles[i / 4]) : Double(Next()); break;
    }
    value = Opaque(value);
    out.Text("p");
    out.Field(format);
    out.Field(Bits(value));
    Formatted(out, runtime_check::kFloatFormats[format], value);
  }
  for (unsigned i = 0; i < 5000; ++i) {
    const uint64_t a = Next() >> (Next() % 64);
    const uint64_t b = Next() >> (Next() % 64);
    // Only a and b are written as operands; the twelve arguments can be derived from them again
    // with ArgumentsOf.
    const runtime_check::IntegerArguments args = runtime_check::ArgumentsOf(a, b);
    out.Text("n");
    out.Field(a);
    out.Field(b);
    Formatted(out, runtime_check::kIntegerFormat, args.d, args.u, args.x, args.big_x, args.c, args.s,
              args.precision_d, args.left_u, args.alt_x, args.lld, args.llx, args.o);
  }
}

}  // namespace

// The case functions share the generator, so their order is part of the test data. The closing
// "end" line tells complete output from a run that stopped early; it leaves the buffer when out is
// destroyed on return.
extern "C" int runtime_check_main() {
  Out out;
  FloatCases(out);
  DoubleCases(out);
  ConversionCases(out);
  IntegerCases(out);
  FirmwareCases(out);
  FormatCases(out);
  out.Text("end\n");
  return 0;
}
