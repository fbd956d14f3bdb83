// The JSON Lines trace of a console firmware: exact bytes, and the same trace whether
// idle loops are fast-forwarded or simulated step by step.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/board_wiring.h"
#include "fixtures.h"
#include "sim/core/trace_writer.h"
#include "sim/devices/terminal.h"

namespace {

// What left one run by two routes: the JSON lines of the log's records, and the bytes the terminal
// received.
struct ConsoleRun {
  std::vector<std::string> lines;
  std::string bytes;
};

// The lines are gathered by a subscriber while the firmware runs, so it has to be subscribed
// before RunFor. The terminal's bytes are read once the run is over.
ConsoleRun RunConsoleFirmware(bool fast_forward, double seconds) {
  test::Board board("fw_console_echo");
  board.chip.set_fast_forward(fast_forward);
  sim::Terminal terminal(board.chip.board_side(), sim::ConsoleTerminal());
  ConsoleRun run;
  board.chip.log().Subscribe([&](const sim::TraceRecord& record) {
    run.lines.push_back(sim::trace::JsonLine(record, board.chip.clocks()));
  });
  board.RunFor(seconds);
  terminal.Flush();
  run.bytes = terminal.received();
  return run;
}

TEST(Trace, ConsoleLinesConcatenateToTheTxByteStream) {
  const ConsoleRun run = RunConsoleFirmware(true, 2.5);
  // Two lines at least, so that joining them is really put to the test and lines[0] exists below.
  ASSERT_GE(run.lines.size(), 2u);
  std::string concatenated;
  for (const std::string& line : run.lines) {
    const auto record = nlohmann::json::parse(line);
    ASSERT_EQ(record["kind"], "console");
    // Each byte travels as the code point of its value.
    for (const char32_t code_point : [&] {
           std::u32string points;
           const std::string text = record["text"];
           for (size_t i = 0; i < text.size();) {
             const auto c = static_cast<unsigned char>(text[i]);
             // Values below 0x80 take one UTF-8 byte and 0x80 to 0xFF take two, so longer
             // sequences need no branch. For 0xE9 the text holds C3 A9, and (0x03 << 6) | 0x29
             // gives 0xE9 back.
             if (c < 0x80) { points.push_back(c); i += 1; }
             else { points.push_back(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu)); i += 2; }
           }
           return points;
         }()) {
      // A larger code point cannot stand for one byte, and the cast below would silently cut it
      // down.
      ASSERT_LT(code_point, 0x100u);
      concatenated.push_back(static_cast<char>(code_point));
    }
  }
  EXPECT_EQ(concatenated, run.bytes);
  EXPECT_EQ(run.bytes, "\x1b[2Jconsole echo: type and see it come back\r\n..");
  EXPECT_THAT(run.lines[0], ::testing::StartsWith(R"({"t":)"));
}

TEST(Trace, FastForwardChangesNoByteOfTheTrace) {
  const ConsoleRun warped = RunConsoleFirmware(true, 1.1);
  const ConsoleRun stepped = RunConsoleFirmware(false, 1.1);
  // The lines hold more than the text, so a record with another field changed fails here even when
  // the terminal got the same bytes.
  EXPECT_EQ(warped.lines, stepped.lines);
  EXPECT_EQ(warped.bytes, stepped.bytes);
}

}  // namespace
