// The console formatter against the host C library's snprintf: the same text, digit
// for digit, for a table of formats and a seeded sweep of random ones.
#include "console_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wformat"
#if !defined(__clang__)  // GCC's own: its checks of the host's snprintf on these formats
#pragma GCC diagnostic ignored "-Wformat-truncation"
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif

namespace {

using pic32::libc::FormatToBuffer;

// Passes only when both the return value and the text agree. A text longer than 1023 characters is
// compared cut short, but the lengths still cover all of it. The failure message carries the
// format and both results, so a mismatch in a random sweep can be replayed by hand.
template <typename... Args>
::testing::AssertionResult SameAsHost(const char* format, Args... args) {
  char expected[1024];
  char actual[1024];
  const int expected_length = std::snprintf(expected, sizeof expected, format, args...);
  const int actual_length = FormatToBuffer(actual, sizeof actual, format, args...);
  if (expected_length == actual_length && std::strcmp(expected, actual) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "format \"" << format << "\": host \"" << expected << "\" ("
                                       << expected_length << "), ours \"" << actual << "\" (" << actual_length << ")";
}

// Copying the bytes keeps the exact pattern, including NaN payloads and subnormals, without
// breaking the aliasing rules.
double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(ConsoleFormat, IntegerStringAndCharacterConversions) {
  EXPECT_TRUE(SameAsHost("plain text, no conversion"));
  // The minimum int has no positive counterpart in int, so a formatter that negates in that type
  // would overflow here.
  EXPECT_TRUE(SameAsHost("%d|%d|%d|%d", 0, -42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  EXPECT_TRUE(SameAsHost("%u|%u|%x|%X|%o", 0u, 4294967295u, 0xdeadbeefu, 0xabcdefu, 8u));
  // A precision switches the 0 flag off for integers: %08.3d of 7 gives five spaces and 007, not
  // eight digits.
  EXPECT_TRUE(SameAsHost("%5d|%-5d|%05d|%+d|% d|%+05d|%.3d|%8.3d|%-8.3d|%08.3d", 42, 42, -42, 42, 42, -7, 7, -7, 7, 7));
  // Zero is the special case: %#x drops its prefix, %.0d prints no digits at all, yet %#.0o still
  // prints a single 0.
  EXPECT_TRUE(SameAsHost("%#x|%#X|%#o|%#o|%#x|%#.0o|%.0d|%.0x|%5.0d|", 255u, 255u, 8u, 0u, 0u, 0u, 0, 0u, 0));
  // The short lengths narrow the promoted int before printing: 300 becomes 300 - 256 = 44 for hh,
  // and 70000 becomes 70000 - 65536 = 4464 for h.
  EXPECT_TRUE(SameAsHost("%hhd|%hhu|%hd|%hu|%ld|%lu|%lld|%llu|%llx", 300, 300u, 70000, 70000u, -5L, 5UL,
                         std::numeric_limits<long long>::min(), 18446744073709551615ull, 0x123456789abcdefull));
  EXPECT_TRUE(SameAsHost("%zu|%jd|%td", sizeof(int), static_cast<intmax_t>(-9), static_cast<ptrdiff_t>(-3)));
  EXPECT_TRUE(SameAsHost("%s|%10s|%-10s|%.2s|%c|%3c|%-3c|%%|%5%", "beacon", "red", "blue", "xyz", 'a', 'b', 'c'));
  // Each star takes an int ahead of the value it applies to, so the last conversion uses 8, 2 and
  // the string, giving six spaces and "ab".
  EXPECT_TRUE(SameAsHost("%*d|%-*d|%.*d|%*.*s|", 6, 1, 6, 2, 4, 3, 8, 2, "abcdef"));
  // A negative star width means the - flag with width 6, so the 1 comes first and five spaces
  // follow.
  EXPECT_TRUE(SameAsHost("%*d|", -6, 1));
  EXPECT_TRUE(SameAsHost("%s", static_cast<const char*>(nullptr)));
  EXPECT_TRUE(SameAsHost("%p|%p|%20p|%-20p|", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234),
                         reinterpret_cast<void*>(0xbeef), reinterpret_cast<void*>(0xbeef)));
}

TEST(ConsoleFormat, FixedPointAsTheFirmwarePrintsIt) {
  // Beacon frequencies: 1000000.0f / period, promoted to double; 0; a division by 0.
  for (float period : {300.0f, 333.0f, 500.0f, 600.0f, 625.0f, 700.0f, 1.0f, 7.0f, 1000000.0f, 3.0e6f}) {
    // The division is done in float, so the printed digits show float rounding: 1000000 / 300
    // prints as 3333.333252, not 3333.333333.
    EXPECT_TRUE(SameAsHost("Beacon frequency %f Hz\r", static_cast<double>(1000000.0f / period)));
  }
  // Being volatile, the zero is read at run time, so the compiler can't fold the division; the
  // result is infinity.
  volatile float zero = 0.0f;
  EXPECT_TRUE(SameAsHost("%f|%f|%f", 0.0, static_cast<double>(1000000.0f / zero), -0.0));
  // Zero padding doesn't apply to infinity or NaN: %05f of minus infinity is padded with a space.
  EXPECT_TRUE(SameAsHost("%f|%F|%f|%F|%5f|%-5f|%05f|%+f", std::nan(""), std::nan(""), -std::nan(""),
                         -HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL));
}

TEST(ConsoleFormat, FixedPointRoundsTheExactValueHalfToEven) {
  EXPECT_TRUE(SameAsHost("%.0f|%.0f|%.0f|%.0f|%.0f|%.0f", 0.5, 1.5, 2.5, 3.5, -0.5, -2.5));
  // 0.125, 0.375 and 0.25 are exact ties and go to the even digit: 0.12, 0.38 and 0.2. The others
  // are stored slightly below their decimal text, so 2.675 gives 2.67.
  EXPECT_TRUE(SameAsHost("%.2f|%.2f|%.2f|%.2f|%.1f|%.1f", 0.125, 0.375, 2.675, 1.005, 0.25, 0.35));
  // Rounding up can carry through every digit and lengthen the number: 999999.5 becomes 1000000.
  EXPECT_TRUE(SameAsHost("%f|%f|%f|%.3f|%.0f", 9.9999995, 9.9999994999, 0.0000005, 999.9995, 999999.5));
  EXPECT_TRUE(SameAsHost("%.6f|%.6f|%.6f", 0.0000015, 0.0000025, 0.0000035));
  EXPECT_TRUE(SameAsHost("%#.0f|%.0f|%+.3f|% .3f|%010.3f|%-10.3f|%10.3f|", 3.0, 3.0, 1.0, 1.0, -3.14159, 2.5, 2.5));
}

TEST(ConsoleFormat, FixedPointCoversTheWholeDoubleRange) {
  // The largest double has 309 digits before the point.
  EXPECT_TRUE(SameAsHost("%f", std::numeric_limits<double>::max()));
  EXPECT_TRUE(SameAsHost("%f|%.60f", std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()));
  EXPECT_TRUE(SameAsHost("%.60f|%.60f", std::numeric_limits<double>::min(), 0.1));
  EXPECT_TRUE(SameAsHost("%f|%f|%f", 1e15, 1e22, 123456789012345678901234567890.0));
  EXPECT_TRUE(SameAsHost("%.17f|%.20f|%.40f", 1.0 / 3.0, 2.0 / 3.0, 1e-30));
}

TEST(ConsoleFormat, LongPrecisionPadsItsLastDigitsWithZeros) {
  char text[128];
  FormatToBuffer(text, sizeof text, "%.64f", 0.5);
  std::string expected = "0.5";
  expected.append(63, '0');
  EXPECT_EQ(expected, text);
}

TEST(ConsoleFormat, BufferIsTruncatedAndTerminated) {
  char text[6];
  // Filling with a nonzero byte keeps a missing terminator from being hidden by a leftover zero.
  std::memset(text, 'x', sizeof text);
  // The return value is the untruncated length, 11, although only five characters and the
  // terminator fit.
  EXPECT_EQ(11, FormatToBuffer(text, sizeof text, "%s", "hello world"));
  EXPECT_STREQ("hello", text);
  EXPECT_EQ(3, FormatToBuffer(nullptr, 0, "%d", 123));
}

TEST(ConsoleFormat, UnknownConversionsAreCopiedAndSkipTheirArgument) {
  char text[64];
  // The double must still be consumed although %e is copied as text, or %d would not read the 7.
  FormatToBuffer(text, sizeof text, "%e then %d", 1.5, 7);
  EXPECT_STREQ("%e then 7", text);
  FormatToBuffer(text, sizeof text, "trailing %");
  EXPECT_STREQ("trailing %", text);
}

// ---- seeded sweeps --------------------------------------------------------------------

std::string RandomFlags(std::mt19937_64& random, bool allow_zero) {
  static constexpr char kFlags[] = {'-', '+', ' ', '0', '#'};
  std::string flags;
  for (char flag : kFlags) {
    if (flag == '0' && !allow_zero) continue;
    // Flags are drawn independently, so combinations in which one overrides another, such as -
    // with 0, also occur.
    if (random() % 4 == 0) flags += flag;
  }
  return flags;
}

std::string RandomWidthAndPrecision(std::mt19937_64& random, int max_precision) {
  std::string text;
  if (random() % 2 == 0) text += std::to_string(random() % 25);
  if (random() % 2 == 0) {
    text += '.';
    text += std::to_string(random() % (max_precision + 1));
  }
  return text;
}

double RandomDouble(std::mt19937_64& random) {
  switch (random() % 6) {
    case 0: return FromBits(random());  // anything, NaN and infinity included
    case 1: return static_cast<double>(1000000.0f / static_cast<float>(random() % 200000 + 1));
    case 2: return static_cast<double>(random() % 2000001) / 1024.0 - 1000.0;  // exact binary fractions: ties
    // Multiples of 1/1024 are exact in binary, so short precisions often meet true halfway cases.
    case 3: return std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 120) - 60);
    case 4: return static_cast<double>(static_cast<float>(random() % 100000) * 12.8f);
    default: return static_cast<double>(random() % 100000) / 100.0;
  }
}

TEST(ConsoleFormat, RandomFixedPointMatchesTheHost) {
  std::mt19937_64 random(20240607);
  for (int i = 0; i < 100000; ++i) {
    const double value = RandomDouble(random);
    std::string format = "%";
    format += RandomFlags(random, true);
    format += RandomWidthAndPrecision(random, 30);
    format += random() % 8 == 0 ? 'F' : 'f';
    // The bits identify the failing value exactly, which its decimal text might not.
    ASSERT_TRUE(SameAsHost(format.c_str(), value)) << "value bits " << std::hex << std::bit_cast<uint64_t>(value);
  }
}

TEST(ConsoleFormat, RandomIntegersMatchTheHost) {
  std::mt19937_64 random(77);
  static constexpr const char* kLengths[] = {"", "hh", "h", "l", "ll"};
  static constexpr char kConversions[] = {'d', 'i', 'u', 'x', 'X', 'o'};
  for (int i = 0; i < 100000; ++i) {
    const std::string length = kLengths[random() % 5];
    const char conversion = kConversions[random() % 6];
    const std::string format = "<%" + RandomFlags(random, true) + RandomWidthAndPrecision(random, 24) + length +
                               conversion + ">";
    // The random shift varies the magnitude; unshifted draws would nearly all be huge.
    const uint64_t bits = random() >> (random() % 64);
    // The argument's type has to match the length modifier, because a variadic callee reads as
    // many bytes as the format announces. The hh and h cases travel as int.
    if (length == "ll") {
      ASSERT_TRUE(SameAsHost(format.c_str(), static_cast<long long>(bits)));
    } else if (length == "l") {
      ASSERT_TRUE(SameAsHost(format.c_str(), static_cast<long>(bits)));
    } else {
      ASSERT_TRUE(SameAsHost(format.c_str(), static_cast<int>(static_cast<uint32_t>(bits))));
    }
  }
}

TEST(ConsoleFormat, RandomStringsAndCharactersMatchTheHost) {
  std::mt19937_64 random(5);
  static constexpr const char* kTexts[] = {"", "a", "dunk", "Starting Leader Service\r", "0123456789abcdef"};
  for (int i = 0; i < 20000; ++i) {
    std::string format = "[%";
    // C defines the 0 flag only for numeric conversions, so it isn't drawn for s and c.
    format += RandomFlags(random, false);
    format += RandomWidthAndPrecision(random, 20);
    format += "s|";
    format += RandomFlags(random, false);
    format += std::to_string(random() % 6);
    format += "c]";
    // The character stays within A to Z, so no NUL can end the string comparison early.
    ASSERT_TRUE(SameAsHost(format.c_str(), kTexts[random() % 5], static_cast<int>('A' + random() % 26)));
  }
}

}  // namespace
