// The firmware's standard output (puts, putchar, printf) on the host build: formatted
// by the host C library, written to the console UART, never to the simulator's stdout.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "console_board.h"

// The test compares with the host C library's own formatting of the same formats.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

using test::ConsoleBoard;

// The reference text: the same format and arguments through the host's snprintf. The format must
// suit the arguments, since nothing checks it at compile time.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // With a null buffer of size 0, snprintf writes nothing and returns the length it would need,
  // without the terminator.
  const int size = std::snprintf(nullptr, 0, format, args...);
  // One byte more than the length, because the second snprintf also writes a terminator; without
  // it the last character would be cut. The resize below takes that byte off again.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<size_t>(size));
  return text;
}

// A board whose terminal is set up before the test body starts. Nothing is taken from the terminal
// here, so a byte sent during initialisation would appear in the test's first TakeReceived().
struct StdoutBoard : ConsoleBoard {
  StdoutBoard() {
    Init();
    Drain();
  }
};

TEST(StandardOutput, NothingReachesTheSimulatorsOwnStdout) {
  StdoutBoard board;
  // Capturing starts after the board is built, so it covers the output calls and the drain.
  testing::internal::CaptureStdout();
  board.Call<int>("fw_puts", "by puts");
  board.Call<int>("fw_putchar", '+');
  board.Call<void>("fw_printf_literals");
  board.Call<int>("fw_printf_double", "%.2f\n", 1.25);
  board.Drain();
  // Text still waiting in the host's stdio buffer would be a leak too; flushing brings it into the
  // capture.
  std::fflush(stdout);
  const std::string host_stdout = testing::internal::GetCapturedStdout();
  EXPECT_EQ(host_stdout, "");
  // The line feeds arrive bare: unlike DB_printf, this path adds no CR.
  EXPECT_EQ(board.TakeReceived(), "by puts\n+printf line\n!text line\n1.25\n");
}

// putchar returns its character as an unsigned char, so 0xE9 must come back as 233 and not as a
// negative number.
TEST(StandardOutput, PutsAppendsOneLineFeedAndNothingElse) {
  StdoutBoard board;
  EXPECT_GE(board.Call<int>("fw_puts", "\rStarting \r"), 0);
  EXPECT_EQ(board.Call<int>("fw_putchar", 'x'), 'x');
  EXPECT_EQ(board.Call<int>("fw_putchar", 0xE9), 0xE9);
  board.Drain();
  EXPECT_EQ(board.TakeReceived(), "\rStarting \r\nx\xE9");
}

// A compiler may turn printf("printf line\n") into puts("printf line") and the "%c" call into
// putchar. The bytes are the same either way, so the test holds whichever call is made.
TEST(StandardOutput, PrintfCallsTheCompilerRewritesStillReachTheUart) {
  StdoutBoard board;
  board.Call<void>("fw_printf_literals");
  board.Drain();
  EXPECT_EQ(board.TakeReceived(), "printf line\n!text line\n");
}

TEST(StandardOutput, PrintfFormatsAsTheCLibraryDoes) {
  StdoutBoard board;
  // What one call printed, what the host makes of the same format, and the value returned. Rows
  // are gathered first and compared at the end.
  struct Row {
    std::string printed;
    std::string expected;
    int result;
  };
  std::vector<Row> rows;
  // Passes three ints whatever the format uses; printf ignores arguments left over.
  auto ints = [&](const char* f, int a, int b, int c) {
    const int result = board.Call<int>("fw_printf_ints", f, a, b, c);
    board.Drain();
    rows.push_back({board.TakeReceived(), Format(f, a, b, c), result});
  };
  auto dbl = [&](const char* f, double v) {
    const int result = board.Call<int>("fw_printf_double", f, v);
    board.Drain();
    rows.push_back({board.TakeReceived(), Format(f, v), result});
  };
  auto text = [&](const char* f, const char* t) {
    const int result = board.Call<int>("fw_printf_text", f, t);
    board.Drain();
    rows.push_back({board.TakeReceived(), Format(f, t), result});
  };
  ints("%d|%5d|%-5d|", -12, 34, 56);
  ints("%05d %+d % d", -42, 7, 7);
  ints("%x %X %#o", 255, 0xABC, 8);
  ints("%c%c%c", 'a', 'b', 'c');
  // The length modifiers must narrow the values: 300 as a signed char is 44, and 70000 as an
  // unsigned short is 4464.
  ints("%hhd %hu %%", 300, 70000, 0);
  dbl("%f", 3.14159265358979);
  dbl("%.3f", -0.0005);
  dbl("%10.2f|", 2.5);
  // 301 digits, the point and six decimals: 308 characters from a single number.
  dbl("%f", 1e300);
  text("[%s]", "text");
  text("[%10s]", "ab");
  text("[%-3s]", "ab");
  text("[%.2s]", "abcdef");
  for (const char* f : {"%lld", "%llx", "%20lli|"}) {
    // The value needs more than 32 bits, so a dropped "ll" would change the digits.
    const int result = board.Call<int>("fw_printf_long_long", f, -9000000000LL);
    board.Drain();
    rows.push_back({board.TakeReceived(), Format(f, -9000000000LL), result});
  }
  {
    const int result = board.Call<int>("fw_printf_star_double", "[%*.*f]", 12, 4, 2.0 / 3.0);
    board.Drain();
    rows.push_back({board.TakeReceived(), Format("[%*.*f]", 12, 4, 2.0 / 3.0), result});
  }
  {
    // A negative width from '*' means left-justified, and a negative precision counts as none
    // given, so six decimals: "[1.500000 ]".
    const int result = board.Call<int>("fw_printf_star_double", "[%*.*f]", -9, -1, 1.5);
    board.Drain();
    rows.push_back({board.TakeReceived(), Format("[%*.*f]", -9, -1, 1.5), result});
  }
  for (const Row& row : rows) {
    EXPECT_EQ(row.printed, row.expected);
    EXPECT_EQ(row.result, static_cast<int>(row.expected.size())) << row.expected;
  }
}

// The first call prints 1604 characters: 700 dashes, strings of 300 and 600, and four brackets.
TEST(StandardOutput, LongOutputArrivesWhole) {
  StdoutBoard board;
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += static_cast<char>('A' + i % 26);
  // Longer than the formatting buffer in every way: a long literal, long strings, a wide field.
  const std::string format = std::string(700, '-') + "[%s][%s]";
  board.Call<int>("fw_printf_texts", format.c_str(), long_text.c_str(), (long_text + long_text).c_str());
  board.Drain();
  EXPECT_EQ(board.TakeReceived(), std::string(700, '-') + "[" + long_text + "][" + long_text + long_text + "]");

  board.Call<int>("fw_printf_text", "[%700s]", "right");
  board.Call<int>("fw_printf_text", "[%-700.3s]", "left-aligned");
  // "(null)" takes 6 of the 1000 columns, which leaves 994 blanks. The expected text is written
  // out because the C standard does not define %s with a null pointer.
  board.Call<int>("fw_printf_text", "[%1000s]", nullptr);
  board.Drain();
  EXPECT_EQ(board.TakeReceived(), Format("[%700s]", "right") + Format("[%-700.3s]", "left-aligned") +
                                      "[" + std::string(994, ' ') + "(null)]");
}

TEST(StandardOutput, AWideFieldIsPrintedWhole) {
  StdoutBoard board;
  // 599 blanks and the 7 fill the field; with the two brackets the result is 602.
  const int result = board.Call<int>("fw_printf_ints", "[%600d]", 7, 0, 0);
  board.Drain();
  std::string expected = "[";
  expected.append(599, ' ');
  expected += "7]";
  EXPECT_EQ(board.TakeReceived(), expected);
  EXPECT_EQ(result, 602);
}

// C leaves such formats undefined, so the expected text is spelled out instead of taken from
// Format(). The calls share one drain, and their outputs arrive joined.
TEST(StandardOutput, AnIncompleteOrUnknownConversionIsCopiedAsWritten) {
  StdoutBoard board;
  board.Call<int>("fw_printf_ints", "abc%", 0, 0, 0);
  board.Call<int>("fw_printf_ints", "def%-", 0, 0, 0);
  board.Call<int>("fw_printf_ints", "[%y]", 0, 0, 0);
  board.Drain();
  EXPECT_EQ(board.TakeReceived(), "abc%def%-[%y]");
}

}  // namespace
