// The console UART driver on the chip model: set-up order and state, the byte
// operations' flag handling, and how long each kind of output waits.
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "console_board.h"

namespace {

using test::ConsoleBoard;
using ::testing::ElementsAreArray;

// U1STA bits. URXDA tells that a received byte waits, FERR belongs to the byte at the front of the
// buffer, and OERR stays set after an overrun and stops reception until it is cleared.
constexpr uint32_t kOerr = 1u << 1, kFerr = 1u << 2, kUrxda = 1u << 0;
constexpr sim::Pin kRb6{sim::Port::kB, 6};
constexpr sim::Pin kRb7{sim::Port::kB, 7};

// Keeps only the writes of the trace, in order. For a SET or CLR register the value is the mask
// written, not what the register holds afterwards.
std::vector<std::pair<std::string, uint32_t>> Writes(const sim::Chip& chip) {
  std::vector<std::pair<std::string, uint32_t>> writes;
  for (const sim::RegisterAccess& access : chip.register_trace()) {
    if (access.kind == sim::AccessKind::kWrite) writes.emplace_back(access.name, access.value);
  }
  return writes;
}

TEST(TerminalInit, WritesTheRegistersInOrderPinsFirstUartOnLast) {
  ConsoleBoard board;
  // Tracing has to be on before Init, or the first writes would be missing from the list.
  board.chip.set_register_trace(true);
  board.Init();
  // The latch goes high before RB7 becomes an output, and the baud rate and both enables are
  // written before the last line sets ON, so the UART never runs half configured.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"ANSELBCLR", 0xC0},   {"LATBSET", 0x80},       {"TRISBCLR", 0x80},     {"TRISBSET", 0x40},
      {"RPB7R", 1},          {"U1RXR", 1},            {"U1MODECLR", 0x8000},  {"U1MODESET", 0x8},
      {"U1STA", 0},          {"U1BRG", 42},           {"U1STASET", 0x400},    {"U1STASET", 0x1000},
      {"U1MODESET", 0x8000},
  };
  // Matches the whole list, so an extra write fails the test as much as a missing or misplaced
  // one.
  EXPECT_THAT(Writes(board.chip), ElementsAreArray(expected));
}

TEST(TerminalInit, LeavesUartOnAt116279BaudOnRb7AndRb6) {
  ConsoleBoard board;
  board.Init();
  EXPECT_EQ(board.Reg("U1BRG"), 42u);
  EXPECT_EQ(board.Reg("U1MODE"), 0x8008u) << "ON and BRGH, the rest at reset: 8N1, no flow control";
  EXPECT_EQ(board.Reg("U1STA") & 0x1400u, 0x1400u) << "UTXEN and URXEN";
  // A TRIS bit of 1 means input; the mask takes bits 7 and 6, of which only bit 6 may be set.
  EXPECT_EQ(board.Reg("TRISB") & 0xC0u, 0x40u) << "RB7 output, RB6 input";
  EXPECT_EQ(board.Reg("LATB") & 0x80u, 0x80u);
  EXPECT_EQ(board.Reg("RPB7R"), 1u);
  EXPECT_EQ(board.Reg("U1RXR"), 1u);
  // The UART, not the port latch, must be what drives the pin.
  EXPECT_EQ(board.pins().Source(kRb7), sim::PinSource::kPeripheral);
  EXPECT_TRUE(board.pins().Level(kRb7)) << "TX idles high";
  // 20 MHz PBCLK / (4 x 43) = 116,279 baud: 344 SYSCLK cycles a bit.
  EXPECT_EQ(board.chip.peripherals().uart1().BitCycles(), 344u);
}

TEST(TerminalInit, LineIsHighBeforeThePinTurnsOutput) {
  // The latch is set before TRIS, so RB7 never drives a low that would look like a
  // start bit to the terminal.
  ConsoleBoard board;
  std::vector<bool> levels;
  // Watching starts before Init so that even a short low during the set-up is recorded.
  board.pins().Watch(kRb7, [&](bool level, sim::Cycles) { levels.push_back(level); });
  board.Init();
  board.Drain();
  EXPECT_THAT(levels, ::testing::Each(true));
  // A false start bit would have been decoded as a character.
  EXPECT_EQ(board.terminal.received(), "");
}

TEST(TerminalRead, WaitsForAByteAndReturnsIt) {
  ConsoleBoard board;
  board.Init();
  const sim::Cycles start = board.chip.now();
  // The character has only begun its way down the line when the read is called, so the read has to
  // wait for it.
  board.terminal.Type("k");
  EXPECT_EQ(board.Call<uint8_t>("fw_read_byte"), 'k');
  // A start bit and eight data bits must pass before the byte can be complete; half of the stop
  // bit is left as slack for when the receiver samples it.
  EXPECT_GE(board.chip.now() - start, 9 * board.chip.peripherals().uart1().BitCycles()) << "returned before the byte";
  EXPECT_EQ(board.Reg("U1STA") & kUrxda, 0u);
}

TEST(TerminalRead, ClearsAnOverrunAndReturnsTheOldestByte) {
  ConsoleBoard board;
  board.Init();
  board.terminal.Type("ABCDEFGHIJ");  // 8 fill the buffer, the 9th overruns
  // Ten characters of 86 us take 0.86 ms, so all have arrived by the end of this wait.
  board.Drain(0.002);
  ASSERT_EQ(board.Reg("U1STA") & (kOerr | kUrxda), kOerr | kUrxda);
  // The byte has to be taken before OERR is cleared, because clearing it empties the receive
  // buffer. That is why the next read below gives 'z' and not 'B'.
  EXPECT_EQ(board.Call<uint8_t>("fw_read_byte"), 'A');
  EXPECT_EQ(board.Reg("U1STA") & kOerr, 0u) << "OERR cleared";
  // With OERR clear the receiver takes bytes again.
  board.terminal.Type("z");
  EXPECT_EQ(board.Call<uint8_t>("fw_read_byte"), 'z');
}

TEST(TerminalIsRxData, TellsWhetherAByteWaitsWithoutTakingIt) {
  ConsoleBoard board;
  board.Init();
  EXPECT_FALSE(board.Call<bool>("fw_is_rx_data"));
  board.terminal.Type("q");
  board.Drain();
  EXPECT_TRUE(board.Call<bool>("fw_is_rx_data"));
  // Asked twice on purpose: the first call must not have consumed the byte.
  EXPECT_TRUE(board.Call<bool>("fw_is_rx_data"));
  EXPECT_EQ(board.Call<uint8_t>("fw_read_byte"), 'q');
}

TEST(TerminalIsRxData, DropsExactlyOneByteWithAFramingError) {
  ConsoleBoard board;
  board.Init();
  // A break: the RX line held low for longer than a character gives 0x00 with a 0 stop bit.
  board.pins().Drive(kRb6, false);
  // 200 us is longer than the 86 us of a character, so the line is still low where the stop bit
  // should be.
  board.Drain(0.0002);
  board.pins().Drive(kRb6, true);
  // The line rests high for a while, so that 'o' starts with a proper falling edge.
  board.Drain(0.0001);
  board.terminal.Type("ok");
  board.Drain();
  // FERR describes the oldest byte, the 0x00 of the break; 'o' and 'k' wait behind it.
  ASSERT_EQ(board.Reg("U1STA") & (kFerr | kUrxda), kFerr | kUrxda);
  // The call takes the bad byte out and answers false although good bytes are waiting. A caller
  // that polls finds them on its next call.
  EXPECT_FALSE(board.Call<bool>("fw_is_rx_data"));
  EXPECT_EQ(board.Reg("U1STA") & kFerr, 0u) << "the bad byte is gone";
  EXPECT_TRUE(board.Call<bool>("fw_is_rx_data"));
  EXPECT_EQ(board.Call<uint8_t>("fw_read_byte"), 'o');
  EXPECT_EQ(board.Call<uint8_t>("fw_read_byte"), 'k');
}

// The read does not look at FERR. A caller that wants broken bytes dropped has to ask
// Terminal_IsRxData first, as this 0x00 looks the same as one sent on purpose.
TEST(TerminalRead, ReturnsAByteWithAFramingErrorLikeAnyOther) {
  ConsoleBoard board;
  board.Init();
  board.pins().Drive(kRb6, false);
  board.Drain(0.0002);
  board.pins().Drive(kRb6, true);
  board.Drain(0.0001);
  ASSERT_NE(board.Reg("U1STA") & kFerr, 0u);
  EXPECT_EQ(board.Call<uint8_t>("fw_read_byte"), 0x00);
}

// Times of the U1TXREG writes and of the characters' start bits on RB7.
struct TxTimes {
  // Characters leave in the order written, so the same index in both lists means the same
  // character.
  std::vector<sim::Cycles> writes;
  std::vector<sim::Cycles> starts;
};

// Runs the output with the trace on and collects both sets of times.
TxTimes Observe(ConsoleBoard& board, const std::function<void()>& output) {
  TxTimes times;
  board.terminal.OnByte([&](uint8_t, sim::Cycles start) { times.starts.push_back(start); });
  // Drops earlier entries, so that only this output's writes are counted.
  board.chip.ClearRegisterTrace();
  board.chip.set_register_trace(true);
  output();
  // The last characters are still on the line when the output returns, and their start times are
  // needed too.
  board.Drain();
  for (const sim::RegisterAccess& access : board.chip.register_trace()) {
    if (access.kind == sim::AccessKind::kWrite && std::string(access.name) == "U1TXREG") times.writes.push_back(access.time);
  }
  return times;
}

TEST(ConsoleTiming, WriteByteOnlyWaitsForRoomSoCharactersGoBackToBack) {
  ConsoleBoard board;
  board.Init();
  const TxTimes times = Observe(board, [&] {
    for (char c : std::string("0123456789AB")) board.Call<void>("fw_write_byte", static_cast<uint8_t>(c));
  });
  ASSERT_EQ(times.writes.size(), 12u);
  ASSERT_EQ(times.starts.size(), 12u);
  EXPECT_EQ(board.TakeReceived(), "0123456789AB");
  // One shifting and eight queued: the first nine writes go in at once.
  EXPECT_LT(times.writes[8] - times.writes[0], board.Micros(5));
  // The tenth write needs a free place, which comes only when the first character has left the
  // shift register, about 86 us after the first write.
  EXPECT_GT(times.writes[9] - times.writes[0], board.CharacterCycles() - board.Micros(1)) << "the tenth waited for room";
  for (size_t i = 1; i < times.starts.size(); ++i) {
    // Equal to the cycle, since the next character is already queued when the stop bit ends.
    EXPECT_EQ(times.starts[i] - times.starts[i - 1], board.CharacterCycles()) << "character " << i;
  }
}

TEST(ConsoleTiming, EachStandardOutputCharacterWaitsForTheTransmitterToBeIdle) {
  ConsoleBoard board;
  board.Init();
  const TxTimes times = Observe(board, [&] { board.Call<int>("fw_puts", "0123456789"); });
  // Ten digits and the line feed that puts adds.
  ASSERT_EQ(times.writes.size(), 11u);
  ASSERT_EQ(times.starts.size(), 11u);
  EXPECT_EQ(board.TakeReceived(), "0123456789\n");
  for (size_t i = 1; i < times.writes.size(); ++i) {
    // Written only once the previous character's stop bit is over, never into the FIFO.
    EXPECT_GE(times.writes[i], times.starts[i - 1] + board.CharacterCycles()) << "character " << i;
    // The upper bound keeps the wait from growing beyond a short polling delay.
    EXPECT_LT(times.writes[i], times.starts[i - 1] + board.CharacterCycles() + board.Micros(2)) << "character " << i;
  }
  // Eleven start bits enclose ten character times, hence the division by 10; the rest turns cycles
  // into microseconds.
  const double per_character_us =
      static_cast<double>(times.starts.back() - times.starts.front()) / 10.0 * 1e6 / board.chip.clocks().sysclk_hz;
  RecordProperty("standard_output_us_per_character", std::to_string(per_character_us));
  EXPECT_NEAR(per_character_us, 86.0, 1.0);
  // Ten bits of 8.6 us make exactly 86 us, so back-to-back sending would not pass here.
  EXPECT_GT(per_character_us, 86.0) << "the wait for TRMT adds the polling latency to each character";
}

// Covers a puts after DB_printf, a DB_printf after puts and two DB_printf in a row. The puts texts
// end in CR and get their LF from puts, while DB_printf expands its own, so the lines all end in
// CR LF.
TEST(ConsoleOrder, PutsAndDbPrintfLinesArriveInTheOrderWritten) {
  ConsoleBoard board;
  board.Init();
  board.Call<int>("fw_puts", "one by puts\r");
  board.Call<void>("fw_db", "two by DB_printf\n");
  board.Call<int>("fw_puts", "three by puts\r");
  board.Call<void>("fw_db", "four by DB_printf\n");
  board.Call<void>("fw_db", "five by DB_printf\n");
  board.Call<int>("fw_puts", "six by puts\r");
  board.Drain(0.005);
  EXPECT_EQ(board.TakeReceived(),
            "one by puts\r\ntwo by DB_printf\r\nthree by puts\r\nfour by DB_printf\r\nfive by DB_printf\r\n"
            "six by puts\r\n");
}

TEST(ConsoleSelector, OutputBeforeTheTerminalIsSetUpIsDropped) {
  ConsoleBoard board;
  // Must return even though the transmitter is off, rather than wait for it for ever.
  board.Call<int>("fw_puts", "too early");
  board.Drain();
  EXPECT_EQ(board.Reg("U1MODE") & 0x8000u, 0u) << "the standard output did not turn the UART on";
  board.Init();
  board.Call<int>("fw_puts", "now");
  board.Drain();
  // The early text is gone for good, not kept and sent after the set-up.
  EXPECT_EQ(board.TakeReceived(), "now\n");
}

TEST(ConsoleSelector, StandardOutputTurnsTheUartAndTransmitterBackOn) {
  ConsoleBoard board;
  board.Init();
  board.Drain();
  // Clears only bit 10, so ON and the receiver enable keep their state.
  board.chip.bus().Write(0xBF806014u, 0x400u);  // U1STACLR: UTXEN off behind the console's back
  board.Call<int>("fw_puts", "back");
  board.Drain();
  // The first letter is there too, so the transmitter was enabled again before the first character
  // was written.
  EXPECT_EQ(board.TakeReceived(), "back\n");
  EXPECT_NE(board.Reg("U1STA") & 0x400u, 0u);
}

}  // namespace
