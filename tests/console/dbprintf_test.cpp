// DB_printf on the chip model: its conversions, the line-feed expansion and the limits
// of its line buffer, checked on the bytes the terminal received.
#include <gmock/gmock.h>

#include <climits>
#include <functional>
#include <string>

#include "console_board.h"

namespace {

using test::ConsoleBoard;

// One row of a test table: `call` makes the firmware print on the board it is handed, and
// `expected` is what the terminal must then have received. A std::function is used so that a row
// can capture strings of its test, as the sixty-character rows do.
struct Case {
  const char* what;
  std::function<void(ConsoleBoard&)> call;
  // A std::string rather than a C string, because a zero byte may be part of the output: the "%c"
  // row with 0 expects the three bytes '[', 0, ']'.
  std::string expected;
};

// Call() derives the function pointer type from the arguments it gets, so the parameter types of
// these four helpers must match the fw_ exports exactly. This one passes no value at all, so its
// formats must not hold a conversion that would fetch one.
void Db(ConsoleBoard& b, const char* format) { b.Call<void>("fw_db", format); }
void DbInt(ConsoleBoard& b, const char* format, int value) { b.Call<void>("fw_db_int", format, value); }
void DbUint(ConsoleBoard& b, const char* format, unsigned value) { b.Call<void>("fw_db_uint", format, value); }
void DbText(ConsoleBoard& b, const char* format, const char* text) { b.Call<void>("fw_db_text", format, text); }

// Runs the rows in order on one board that is initialised once, so a row also shows whether the
// one before it left anything behind.
void RunCases(const std::vector<Case>& cases) {
  ConsoleBoard board;
  board.Init();
  for (const Case& c : cases) {
    c.call(board);
    // Bytes leave in simulated time, so without this the tail of a line would be counted to the
    // next row. The default 2 ms is enough for about 23 characters of 86 us; it covers what is
    // still held when the call returns, not a full sixty-character line.
    board.Drain();
    EXPECT_EQ(board.TakeReceived(), c.expected) << c.what;
  }
}

// An unknown conversion prints BAD in place of the percent sign and the one character after it.
// "%5d" therefore loses "%5" and the 'd' follows as plain text, giving "BADd". INT_MIN has a row
// of its own because its magnitude does not fit in an int.
TEST(DbPrintf, Conversions) {
  RunCases({
      {"plain text", [](ConsoleBoard& b) { Db(b, "plain"); }, "plain"},
      {"d negative", [](ConsoleBoard& b) { DbInt(b, "%d", -42); }, "-42"},
      {"d zero", [](ConsoleBoard& b) { DbInt(b, "%d", 0); }, "0"},
      {"d positive in text", [](ConsoleBoard& b) { DbInt(b, "n=%d;", 907); }, "n=907;"},
      {"d most negative", [](ConsoleBoard& b) { DbInt(b, "%d", INT_MIN); }, "-2147483648"},
      {"d largest", [](ConsoleBoard& b) { DbInt(b, "%d", INT_MAX); }, "2147483647"},
      {"u six digits", [](ConsoleBoard& b) { DbUint(b, "%u", 999999u); }, "999999"},
      {"u ten digits", [](ConsoleBoard& b) { DbUint(b, "%u", 4294967295u); }, "4294967295"},
      {"u zero", [](ConsoleBoard& b) { DbUint(b, "%u", 0u); }, "0"},
      {"x 255", [](ConsoleBoard& b) { DbUint(b, "%x", 255u); }, "ff"},
      {"x eight digits", [](ConsoleBoard& b) { DbUint(b, "%x", 0xDEADBEEFu); }, "deadbeef"},
      {"x zero", [](ConsoleBoard& b) { DbUint(b, "%x", 0u); }, "0"},
      {"c", [](ConsoleBoard& b) { DbInt(b, "[%c]", 'Z'); }, "[Z]"},
      {"c of 0 is a byte too", [](ConsoleBoard& b) { DbInt(b, "[%c]", 0); }, std::string("[\0]", 3)},
      {"s", [](ConsoleBoard& b) { DbText(b, "<%s>", "text"); }, "<text>"},
      {"s empty", [](ConsoleBoard& b) { DbText(b, "<%s>", ""); }, "<>"},
      {"s null", [](ConsoleBoard& b) { DbText(b, "%s", nullptr); }, "(null)"},
      {"two s", [](ConsoleBoard& b) { b.Call<void>("fw_db_texts", "%s %s\n", "Mar  1 2022", "16:03:01"); },
       "Mar  1 2022 16:03:01\r\n"},
      {"percent percent", [](ConsoleBoard& b) { Db(b, "100%%"); }, "100%"},
      {"unknown conversion", [](ConsoleBoard& b) { Db(b, "a%qb"); }, "aBADb"},
      {"no flags or widths", [](ConsoleBoard& b) { DbInt(b, "%5d", 1); }, "BADd"},
      {"lone percent at the end", [](ConsoleBoard& b) { Db(b, "abc%"); }, "abcBAD"},
      {"lone percent alone", [](ConsoleBoard& b) { Db(b, "%"); }, "BAD"},
  });
}

// The CR is added before every LF, whatever stands in front of it: "\n\r\n" becomes CR LF, the CR
// as written, then CR LF.
TEST(DbPrintf, LineFeedsBecomeCarriageReturnLineFeed) {
  RunCases({
      {"a LF b", [](ConsoleBoard& b) { Db(b, "a\nb"); }, "a\r\nb"},
      {"LF CR LF", [](ConsoleBoard& b) { Db(b, "\n\r\n"); }, "\r\n\r\r\n"},
      {"menu line ends CR LF CR", [](ConsoleBoard& b) { Db(b, "key\n\r"); }, "key\r\n\r"},
      {"a bare CR stays", [](ConsoleBoard& b) { Db(b, "key\r"); }, "key\r"},
      {"LF from a text argument", [](ConsoleBoard& b) { DbText(b, "%s", "x\ny"); }, "x\r\ny"},
  });
}

// The limit applies to the text after conversion but before line-feed expansion. With 55
// characters in front, five of the ten digits of 1234567890 fit and the '!' is dropped.
TEST(DbPrintf, PrintsAtMostSixtyCharactersACall) {
  const std::string sixty(60, 'a');
  // The ten digits lie past the limit and differ from the 'b's, so a character let through too
  // many shows up in the comparison.
  std::string seventy(60, 'b');
  seventy += "0123456789";
  const std::string many_feeds(70, '\n');
  RunCases({
      {"exactly sixty", [&](ConsoleBoard& b) { Db(b, sixty.c_str()); }, sixty},
      {"seventy cut to sixty", [&](ConsoleBoard& b) { Db(b, seventy.c_str()); }, std::string(60, 'b')},
      {"long text argument", [&](ConsoleBoard& b) { DbText(b, "> %s", seventy.c_str()); },
       "> " + std::string(58, 'b')},
      {"number cut at the limit",
       [&](ConsoleBoard& b) { DbUint(b, (std::string(55, 'c') + "%u!").c_str(), 1234567890u); },
       std::string(55, 'c') + "12345"},
      {"BAD cut at the limit", [&](ConsoleBoard& b) { Db(b, (std::string(58, 'd') + "%q").c_str()); },
       std::string(58, 'd') + "BA"},
      {"line feeds count once, before expansion", [&](ConsoleBoard& b) { Db(b, many_feeds.c_str()); },
       [] {
         // Sixty of the seventy line feeds are kept and doubled afterwards, so 120 bytes are
         // expected on the line.
         std::string s;
         for (int i = 0; i < 60; ++i) s += "\r\n";
         return s;
       }()},
      {"the next call starts afresh", [](ConsoleBoard& b) { Db(b, "fresh"); }, "fresh"},
  });
}

}  // namespace
