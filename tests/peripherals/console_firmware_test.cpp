// The console UART driven by firmware images, heard and typed to by the terminal.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "sim/board/board_wiring.h"
#include "fixtures.h"
#include "sim/core/trace_writer.h"
#include "sim/devices/terminal.h"
#include "sim/peripherals/peripherals.h"

namespace {

using sim::Cycles;

// At 40 MHz a cycle is 25 ns, so 3440 cycles are 86.0 us from one start bit to the next when
// characters follow without a gap.
constexpr Cycles kCharacter = 3440;  // 86.0 us at 40 MHz

// The bytes of a JSON text whose code points are all below 256.
std::string Latin1FromUtf8(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
    } else {
      // Only the lead bytes 0xC2 and 0xC3 encode 0x80 to 0xFF. The check is not fatal, so a wrong
      // lead fails the test but is still decoded.
      EXPECT_TRUE(lead == 0xC2 || lead == 0xC3) << "code point above 255";
      // Takes the low bits of the lead and six bits of the next byte, which ++i consumes: 0xC3
      // 0xBF gives 0xC0 | 0x3F = 0xFF.
      bytes.push_back(static_cast<char>(((lead & 0x1F) << 6) | (static_cast<uint8_t>(text[++i]) & 0x3F)));
    }
  }
  return bytes;
}

// What one run leaves behind, copied out of the board and terminal so that two runs can be
// compared after both are gone. json_lines and record_times share their index.
struct ConsoleRun {
  std::string message;
  std::string received;
  uint64_t framing_errors = 0;
  std::vector<Cycles> starts;  // of each byte's start bit
  std::vector<std::string> json_lines;
  std::vector<Cycles> record_times;
  Cycles fast_forwarded = 0;
};

// Plays the message image once from a fresh board. Both switches must be set before RunFor, since
// the firmware polls according to wait_on_trmt from its start.
ConsoleRun RunConsole(bool wait_on_trmt, bool fast_forward) {
  test::Board board("fw_uart_console");
  board.chip.set_fast_forward(fast_forward);
  *board.image->Get<volatile uint32_t>("wait_on_trmt") = wait_on_trmt ? 1 : 0;
  sim::Terminal terminal(board.chip.board_side(), sim::ConsoleTerminal());
  ConsoleRun run;
  terminal.OnByte([&](uint8_t, Cycles start) { run.starts.push_back(start); });
  board.RunFor(0.004);
  EXPECT_EQ(*board.image->Get<volatile uint32_t>("message_sent"), 1u);
  // The last line has no "\n", so only this flush turns it into a record; the log is read
  // afterwards.
  terminal.Flush();

  const auto* message = board.image->Get<uint8_t>("message");
  // Copied by size, because the message contains a zero byte.
  run.message.assign(message, message + *board.image->Get<uint32_t>("message_size"));
  run.received = terminal.received();
  run.framing_errors = terminal.framing_errors();
  for (const sim::TraceRecord* record : board.chip.log().Of<sim::trace::Console>()) {
    run.json_lines.push_back(sim::trace::JsonLine(*record, board.chip.clocks()));
    run.record_times.push_back(record->time);
  }
  run.fast_forwarded = board.chip.fast_forwarded_cycles();
  return run;
}

TEST(ConsoleFirmware, TerminalDecodesEveryByteAndTheRecordsConcatenateToTheStream) {
  for (const bool wait_on_trmt : {false, true}) {
    SCOPED_TRACE(wait_on_trmt ? "TRMT" : "UTXBF");
    const ConsoleRun run = RunConsole(wait_on_trmt, true);
    // The explicit length keeps the leading zero byte, at which a plain literal would end.
    ASSERT_NE(run.message.find(std::string("\0\x1B", 2)), std::string::npos);
    ASSERT_NE(run.message.find('\xFF'), std::string::npos);
    EXPECT_EQ(run.received, run.message);
    EXPECT_EQ(run.framing_errors, 0u);

    // One record per line, the last one flushed without "\n"; each at the start of its
    // line's first byte.
    ASSERT_EQ(run.json_lines.size(), 3u);
    std::string joined;
    // Index into run.starts of the current line's first byte: after a first line of 6 bytes it is
    // 6.
    size_t line_start = 0;
    for (size_t i = 0; i < run.json_lines.size(); ++i) {
      const nlohmann::json line = nlohmann::json::parse(run.json_lines[i]);
      EXPECT_EQ(line["kind"], "console");
      // Back to one char per byte sent, so that text.size() can advance line_start.
      const std::string text = Latin1FromUtf8(line["text"].get<std::string>());
      EXPECT_EQ(run.record_times[i], run.starts[line_start]);
      EXPECT_DOUBLE_EQ(line["t"].get<double>(), static_cast<double>(run.starts[line_start]) / 40e6);
      EXPECT_EQ(text.back() == '\n', i + 1 < run.json_lines.size());
      line_start += text.size();
      joined += text;
    }
    EXPECT_EQ(joined, run.message);
  }
}

TEST(ConsoleFirmware, TrmtAndUtxbfWaitsSendTheSameBytesWithDifferentTiming) {
  const ConsoleRun fifo = RunConsole(false, true);
  const ConsoleRun idle = RunConsole(true, true);
  EXPECT_EQ(fifo.received, idle.received);
  // Both sizes must match before the loop below indexes the two vectors together.
  ASSERT_EQ(fifo.starts.size(), fifo.message.size());
  ASSERT_EQ(idle.starts.size(), idle.message.size());
  for (size_t i = 1; i < fifo.starts.size(); ++i) {
    // With room in the FIFO the characters leave back to back ...
    EXPECT_EQ(fifo.starts[i] - fifo.starts[i - 1], kCharacter) << i;
    // ... waiting for TRMT leaves the polling latency between them.
    EXPECT_GT(idle.starts[i] - idle.starts[i - 1], kCharacter) << i;
    // The 40 cycles allowed for polling are 1 us.
    EXPECT_LT(idle.starts[i] - idle.starts[i - 1], kCharacter + 40) << i;
  }
}

TEST(ConsoleFirmware, FastForwardKeepsEveryByteTime) {
  const ConsoleRun stepped = RunConsole(true, false);
  const ConsoleRun skipped = RunConsole(true, true);
  EXPECT_EQ(stepped.fast_forwarded, 0u);
  // Without skipped cycles the comparisons below would prove nothing about fast-forward.
  EXPECT_GT(skipped.fast_forwarded, 0u);
  EXPECT_EQ(stepped.starts, skipped.starts);
  EXPECT_EQ(stepped.json_lines, skipped.json_lines);
}

TEST(ConsoleFirmware, TypedKeysAreEchoed) {
  test::Board board("fw_uart_echo");
  sim::Terminal terminal(board.chip.board_side(), sim::ConsoleTerminal());
  board.RunFor(0.0001);  // the firmware sets the UART up first
  terminal.Type("ping\r\n");
  terminal.Type(std::string("\x1B\0\xFF", 3));
  // Nine characters take about 774 us on the line, so 2 ms leaves time for the last echo.
  board.RunFor(0.002);
  terminal.Flush();
  EXPECT_EQ(terminal.received(), std::string("ping\r\n\x1B\0\xFF", 9));
  EXPECT_EQ(*board.image->Get<volatile uint32_t>("echoed"), 9u);
  const auto records = board.chip.log().Of<sim::trace::Console>();
  // The "\n" closes the first record; the three bytes after it become the second at the flush.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->Get<sim::trace::Console>().text, "ping\r\n");
}

}  // namespace
