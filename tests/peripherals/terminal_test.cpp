// The terminal device on its own pins: typing timing, decoding at a mismatched baud
// rate, and letting go of its pins.
#include <string>

#include "sim/board/board_wiring.h"
#include "bare_chip.h"
#include "sim/devices/terminal.h"

namespace {

using namespace pic32;
using sim::Cycles;
using test::RB;

class Terminal : public test::BareChip {
 protected:
  // Bit boundary n of a run of typed bytes at 115200 baud, from its start.
  static Cycles Boundary(Cycles start, uint64_t n) { return start + n * 40'000'000 / 115200; }

  void ConsoleTxOn() {
    RPB7R = 1;
    U1BRG = 42;
    U1MODEbits.BRGH = 1;
    U1STAbits.UTXEN = 1;
    U1MODEbits.ON = 1;
  }
};

TEST_F(Terminal, TypedBytesLeaveBackToBackAtItsBaudRate) {
  sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
  EXPECT_TRUE(pins().Level(RB(6)));  // idles high
  test::EdgeRecorder rx(pins(), RB(6));
  const Cycles t0 = chip.now();
  terminal.Type(std::string("\x00\xF0", 2));
  EXPECT_TRUE(terminal.typing());
  Wait(Boundary(0, 21));
  EXPECT_FALSE(terminal.typing());
  // 0x00: start and 8 zero bits, stop at 9; 0xF0: start at 10, 1s from bit 15, stop 19.
  EXPECT_EQ(rx.edges, (std::vector<test::Edge>{{t0, false},
                                               {Boundary(t0, 9), true},
                                               {Boundary(t0, 10), false},
                                               {Boundary(t0, 15), true}}));
}

TEST_F(Terminal, AWrongBaudRateShowsAsFramingErrors) {
  ConsoleTxOn();
  sim::Terminal slow(chip.board_side(), sim::ConsoleTerminal(57600));
  sim::Terminal right(chip.board_side(), sim::ConsoleTerminal());
  const std::string text = "The quick brown fox\r\n";
  for (const char c : text) {
    while (U1STAbits.UTXBF.Read() != 0) Wait(100);
    U1TXREG = static_cast<uint8_t>(c);
  }
  Wait(30 * 3440);
  EXPECT_EQ(right.received(), text);
  EXPECT_EQ(right.framing_errors(), 0u);
  EXPECT_NE(slow.received(), text);
  EXPECT_GT(slow.framing_errors(), 0u);
}

// The line driven by hand, bit by bit at the terminal's own rate (or a given one): every
// byte value, a start bit too short to be one, a stop bit held low.
TEST_F(Terminal, ReadsEachFrameBackFromTheLinesChanges) {
  sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
  pins().Drive(RB(7), true);
  Wait(1000);
  auto frame = [&](uint8_t byte, bool stop, double bit_cycles) {
    const Cycles start = chip.now();
    for (int k = 0; k < 10; ++k) {
      const bool level = k == 0 ? false : k == 9 ? stop : ((byte >> (k - 1)) & 1u) != 0;
      WaitUntil(start + static_cast<Cycles>(k * bit_cycles));
      pins().Drive(RB(7), level);
    }
    WaitUntil(start + static_cast<Cycles>(10 * bit_cycles));
    pins().Drive(RB(7), true);
    Wait(200);
  };
  const double bit = 40e6 / 115200;
  std::string sent;
  for (int byte = 0; byte < 256; ++byte) {
    frame(static_cast<uint8_t>(byte), true, byte % 2 == 0 ? bit : bit * 1.03);  // 3 % slow: still read
    sent.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(terminal.received(), sent);
  EXPECT_EQ(terminal.framing_errors(), 0u);

  pins().Drive(RB(7), false);  // low for a third of a bit: no start bit
  Wait(static_cast<Cycles>(bit / 3));
  pins().Drive(RB(7), true);
  Wait(static_cast<Cycles>(bit / 3));  // a real one begins before the first would have ended
  frame('K', true, bit);
  frame('!', false, bit);
  EXPECT_EQ(terminal.received(), sent + "K!");
  EXPECT_EQ(terminal.framing_errors(), 1u);
}

TEST_F(Terminal, LetsGoOfItsPinsWhenDestroyed) {
  {
    sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
    EXPECT_EQ(pins().Source(RB(6)), sim::PinSource::kExternal);
  }
  EXPECT_EQ(pins().Source(RB(6)), sim::PinSource::kFloating);
  ConsoleTxOn();
  U1TXREG = 'x';  // nobody listens any more: nothing to crash into
  Wait(2 * 3440);
}

}  // namespace
