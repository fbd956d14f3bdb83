// UART 1 (and 2) against exact virtual time: bit timing, frame formats, the transmit
// FIFO, reception, errors and interrupt requests.
#include <string>
#include <string_view>

#include "sim/board/board_wiring.h"
#include "bare_chip.h"
#include "sim/devices/terminal.h"

namespace {

using namespace pic32;
using test::RB;
using sim::Cycles;

// Runs the UART model through its registers and checks the pins, status bits and interrupt flags
// at exact cycles. ConsoleInit sets up the module; transmit tests then write U1TXREG and look at
// RB7 through an EdgeRecorder or a simulated terminal. Receive tests feed RB6 from the terminal
// or, where a malformed frame is needed, from SendByHand. Times count from the cycle at which a
// register write lands, so a status bit can be checked one cycle before it changes and again when
// it does.
class Uart : public test::BareChip {
 protected:
  static constexpr Cycles kBit = 344;              // 4 x 43 PBCLK cycles of 2 SYSCLK cycles
  static constexpr Cycles kCharacter = 10 * kBit;  // 8N1
  // The terminal's bits last 347.2 cycles against the chip's 344, so a character takes 3472.2
  // cycles; the + 1 rounds up so that waits are never short.
  static constexpr Cycles kTerminalCharacter = 10 * 40'000'000 / 115200 + 1;

  // The console set-up of the firmware, in its order.
  void ConsoleInit() {
    ANSELBCLR = RB(6).mask() | RB(7).mask();
    // The latch goes high before the pin becomes an output; the other order could put a low on the
    // line, which a listener would take for a start bit.
    LATBSET = RB(7).mask();
    TRISBCLR = RB(7).mask();
    TRISBSET = RB(6).mask();
    RPB7R = 1;
    U1RXR = 1;
    U1MODEbits.ON = 0;
    U1MODEbits.BRGH = 1;
    U1STA = 0;
    U1BRG = 42;
    U1STAbits.UTXEN = 1;
    U1STAbits.URXEN = 1;
    // ON comes last, once format, baud rate and both enables are in place.
    U1MODEbits.ON = 1;
  }

  // Drives the chip's RX pin (RB6) with one level per bit from now on, then idles it.
  void SendByHand(std::string_view levels, Cycles bit = kBit) {
    const Cycles start = chip.now();
    for (size_t i = 0; i < levels.size(); ++i) {
      // Boundaries are computed from the start rather than from the previous bit, so access times
      // cannot add up to a drift.
      WaitUntil(start + i * bit);
      pins().Drive(RB(6), levels[i] == '1');
    }
    // Holds the last level for its full bit, then returns the line to idle even if the frame ended
    // in a low stop bit.
    WaitUntil(start + levels.size() * bit);
    pins().Drive(RB(6), true);
  }

  // Request numbers from 32 up live in IFS1: 39 is bit 7 there, 40 is bit 8.
  bool Flag(int irq) { return ((irq < 32 ? IFS0.Read() : IFS1.Read()) >> (irq % 32) & 1u) != 0; }
  // Writing the CLR register clears just the given bit and leaves other pending requests alone.
  void ClearFlag(int irq) { (irq < 32 ? IFS0CLR : IFS1CLR) = 1u << (irq % 32); }
};

TEST_F(Uart, OneCharacterTakes86MicrosecondsOnTheTxPin) {
  ConsoleInit();
  test::EdgeRecorder tx(pins(), RB(7));
  U1TXREG = 0x00;
  // Taken after the write, when the start bit has begun. The second byte waits in the FIFO, so the
  // frames follow each other without a gap.
  const Cycles t0 = chip.now();
  U1TXREG = 0x00;
  Wait(3 * kCharacter);

  // Start bit falls at the write; the stop bit rises after 9 bits; the next start bit
  // falls when the stop bit ends.
  ASSERT_GE(tx.edges.size(), 3u);
  EXPECT_EQ(tx.edges[0], (test::Edge{t0, false}));
  EXPECT_EQ(tx.edges[1], (test::Edge{t0 + 9 * kBit, true}));
  EXPECT_EQ(tx.edges[2].level, false);
  // 10 bits of 344 cycles are 3440 cycles, at 25 ns each.
  EXPECT_EQ(chip.clocks().Nanoseconds(tx.edges[2].time - tx.edges[0].time), 86'000u);
}

TEST_F(Uart, TrmtRisesAtTheEndOfTheStopBit) {
  ConsoleInit();
  test::EdgeRecorder tx(pins(), RB(7));
  EXPECT_EQ(U1STAbits.TRMT.Read(), 1u);
  U1TXREG = 0x55;
  const Cycles t0 = chip.now();
  EXPECT_EQ(ReadAt(t0 + kCharacter - 1, U1STA) & U1STAbits.TRMT.mask(), 0u);
  EXPECT_NE(ReadAt(t0 + kCharacter, U1STA) & U1STAbits.TRMT.mask(), 0u);
  // 0x55 changes level at every bit boundary.
  ASSERT_EQ(tx.edges.size(), 10u);
  // Sent lowest bit first, 0x55 with its start and stop bits is 0101010101, so odd boundaries rise
  // and even ones fall.
  for (size_t k = 0; k < tx.edges.size(); ++k) EXPECT_EQ(tx.edges[k], (test::Edge{t0 + k * kBit, k % 2 == 1})) << k;
}

TEST_F(Uart, FrameFormatsAndBaudDivisors) {
  struct Case {
    const char* name;
    uint32_t brgh;
    uint32_t brg;
    uint32_t pdsel;
    uint32_t stsel;
    uint32_t data;
    const char* levels;  // start bit first
    Cycles bit;
  };
  // Levels are start bit, data lowest bit first, parity if used, then stop bits. 0x1A5 in nine
  // bits becomes 101001011. The bit length is 4 or 16 clocks times BRG + 1, times 2 SYSCLK cycles:
  // 16 x 11 x 2 = 352 for BRG = 10 with BRGH = 0.
  const Case cases[] = {
      {"8N1", 1, 42, 0, 0, 0x55, "0" "10101010" "1", 344},
      {"8N1 ignores bit 8", 1, 42, 0, 0, 0x1AA, "0" "01010101" "1", 344},
      {"8N2", 1, 42, 0, 1, 0x0F, "0" "11110000" "11", 344},
      {"8E1, two ones", 1, 42, 1, 0, 0x03, "0" "11000000" "0" "1", 344},
      {"8E1, three ones", 1, 42, 1, 0, 0x07, "0" "11100000" "1" "1", 344},
      {"8O1, two ones", 1, 42, 2, 0, 0x03, "0" "11000000" "1" "1", 344},
      {"9N1", 1, 42, 3, 0, 0x1A5, "0" "101001011" "1", 344},
      {"BRGH = 0", 0, 10, 0, 0, 0x01, "0" "10000000" "1", 16 * 11 * 2},
      {"BRG = 0", 1, 0, 0, 0, 0x80, "0" "00000001" "1", 4 * 1 * 2},
  };
  ConsoleInit();
  test::EdgeRecorder tx(pins(), RB(7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    U1MODEbits.ON = 0;
    U1MODEbits.BRGH = c.brgh;
    U1MODEbits.PDSEL = c.pdsel;
    U1MODEbits.STSEL = c.stsel;
    U1BRG = c.brg;
    // Has to be set again for each case, because clearing ON also cleared it.
    U1STAbits.UTXEN = 1;
    U1MODEbits.ON = 1;
    tx.edges.clear();
    U1TXREG = c.data;
    const Cycles t0 = chip.now();
    const std::string levels = c.levels;
    // Follows the number of levels, so 8N2 ends after 11 bits, at 3784 cycles, and TRMT must wait
    // for the second stop bit.
    const Cycles end = t0 + levels.size() * c.bit;
    EXPECT_EQ(ReadAt(end - 1, U1STA) & U1STAbits.TRMT.mask(), 0u);
    EXPECT_NE(ReadAt(end, U1STA) & U1STAbits.TRMT.mask(), 0u);
    std::string seen;
    // Samples mid-bit, away from the boundaries where the level changes.
    for (size_t k = 0; k < levels.size(); ++k) seen += tx.LevelAt(t0 + k * c.bit + c.bit / 2, true) ? '1' : '0';
    EXPECT_EQ(seen, levels);
    EXPECT_TRUE(tx.LevelAt(end + c.bit, true));  // idle high afterwards
  }
}

TEST_F(Uart, NineBytesFillTheFifoAndATenthIsLost) {
  ConsoleInit();
  sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
  // The first write lands one access from now; its character starts then and later deadlines count
  // from it.
  const Cycles t0 = chip.now() + kAccess;
  for (char c = 'a'; c <= 'h'; ++c) U1TXREG = static_cast<uint32_t>(c);
  EXPECT_EQ(U1STAbits.UTXBF.Read(), 0u);  // one shifting, seven waiting
  U1TXREG = 'i';
  EXPECT_EQ(U1STAbits.UTXBF.Read(), 1u);
  U1TXREG = 'j';  // no room: dropped
  EXPECT_NE(ReadAt(t0 + kCharacter - 1, U1STA) & U1STAbits.UTXBF.mask(), 0u);
  // When the first character ends, the next one moves to the shifter and frees a FIFO place.
  EXPECT_EQ(ReadAt(t0 + kCharacter, U1STA) & U1STAbits.UTXBF.mask(), 0u);
  // Nine characters end at 30,960 cycles; a stored tenth would keep TRMT low for longer.
  EXPECT_EQ(ReadAt(t0 + 9 * kCharacter - 1, U1STA) & U1STAbits.TRMT.mask(), 0u);
  EXPECT_NE(ReadAt(t0 + 9 * kCharacter, U1STA) & U1STAbits.TRMT.mask(), 0u);
  Wait(2 * kCharacter);
  EXPECT_EQ(terminal.received(), "abcdefghi");
  EXPECT_EQ(terminal.framing_errors(), 0u);
}

TEST_F(Uart, TheTxPinBelongsToTheUartOnlyWhileOnAndTransmitterEnabled) {
  ConsoleInit();
  LATBCLR = RB(7).mask();  // the port would drive 0
  struct Case {
    bool on;
    bool utxen;
  };
  // With the latch at 0 and the UART idling at 1, the pin level alone tells which of them owns the
  // pin.
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    U1MODEbits.ON = 0;
    U1STAbits.UTXEN = c.utxen ? 1 : 0;
    U1MODEbits.ON = c.on ? 1 : 0;
    const bool uart = c.on && c.utxen;
    EXPECT_EQ(pins().Level(RB(7)), uart) << c.on << c.utxen;
    EXPECT_EQ(pins().Source(RB(7)), uart ? sim::PinSource::kPeripheral : sim::PinSource::kPort);
  }

  // Clearing UTXEN aborts the character and empties the FIFO.
  U1STAbits.UTXEN = 1;
  U1MODEbits.ON = 1;
  U1TXREG = 'A';
  U1TXREG = 'B';
  // Stops in the middle of 'A', with 'B' still waiting in the FIFO.
  Wait(3 * kBit);
  U1STAbits.UTXEN = 0;
  EXPECT_EQ(pins().Source(RB(7)), sim::PinSource::kPort);
  EXPECT_EQ(U1STAbits.TRMT.Read(), 1u);
  // Attached while the port holds the pin low, so handing the pin back to the idle UART gives
  // exactly one rising edge.
  test::EdgeRecorder tx(pins(), RB(7));
  U1STAbits.UTXEN = 1;
  Wait(3 * kCharacter);
  ASSERT_EQ(tx.edges.size(), 1u);  // back to idle high, no character
  EXPECT_TRUE(tx.edges[0].level);

  // Clearing ON resets the module's state; a chip reset lets go of the pin.
  U1TXREG = 'C';
  U1MODEbits.ON = 0;
  EXPECT_EQ(U1STA & (U1STAbits.UTXEN.mask() | U1STAbits.TRMT.mask() | U1STAbits.RIDLE.mask()),
            U1STAbits.TRMT.mask() | U1STAbits.RIDLE.mask());
  U1STAbits.UTXEN = 1;
  U1MODEbits.ON = 1;
  U1TXREG = 'D';
  chip.ResetHardware();
  // 0x110 is TRMT and RIDLE, the idle state, although 'D' was being sent.
  EXPECT_EQ(U1STA, 0x110u);
  EXPECT_EQ(pins().Source(RB(7)), sim::PinSource::kFloating);
  EXPECT_EQ(chip.scheduler().pending_events(), 1u);  // the core timer only
}

TEST_F(Uart, TypedBytesArriveInTheReceiveFifo) {
  ConsoleInit();
  sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
  // The explicit length keeps the zero byte and what follows it; a plain C string would end after
  // "Hi".
  const std::string typed("Hi\0\xFF\x1B", 5);
  terminal.Type(typed);
  Wait(kTerminalCharacter / 2);
  EXPECT_EQ(U1STAbits.RIDLE.Read(), 0u);
  EXPECT_EQ(U1STAbits.URXDA.Read(), 0u);
  // Together with the half character above this makes 5.5 character times, enough for the last
  // stop bit.
  Wait(typed.size() * kTerminalCharacter);
  EXPECT_FALSE(terminal.typing());
  EXPECT_EQ(U1STAbits.RIDLE.Read(), 1u);
  std::string read;
  while (U1STAbits.URXDA.Read() != 0) read.push_back(static_cast<char>(U1RXREG.Read()));
  EXPECT_EQ(read, typed);
  EXPECT_EQ(U1STA & (U1STAbits.OERR.mask() | U1STAbits.FERR.mask() | U1STAbits.PERR.mask()), 0u);
  EXPECT_EQ(U1RXREG, 0u);  // empty FIFO
}

TEST_F(Uart, MoreBytesThanTheFifoHoldsSetOerrAndAreLost) {
  ConsoleInit();
  sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
  terminal.Type("0123456789");
  Wait(11 * kTerminalCharacter);
  // Eight characters fill the FIFO; the ninth finds no room and sets OERR. The first eight stay
  // readable, '8' and '9' are gone.
  EXPECT_EQ(U1STAbits.OERR.Read(), 1u);
  EXPECT_TRUE(Flag(39));  // U1E
  std::string read;
  while (U1STAbits.URXDA.Read() != 0) read.push_back(static_cast<char>(U1RXREG.Read()));
  EXPECT_EQ(read, "01234567");

  terminal.Type("x");  // lost while OERR is set
  Wait(2 * kTerminalCharacter);
  // The FIFO was read empty, so it is OERR and not lack of room that keeps 'x' out.
  EXPECT_EQ(U1STAbits.URXDA.Read(), 0u);
  U1STACLR = U1STAbits.OERR.mask();
  terminal.Type("y");
  Wait(2 * kTerminalCharacter);
  EXPECT_EQ(U1RXREG, static_cast<uint32_t>('y'));

  // Clearing OERR empties the FIFO.
  terminal.Type("0123456789");
  Wait(11 * kTerminalCharacter);
  ASSERT_EQ(U1STAbits.OERR.Read(), 1u);
  U1STAbits.OERR = 0;
  // Eight characters were still unread before OERR was cleared.
  EXPECT_EQ(U1STAbits.URXDA.Read(), 0u);
  // Software cannot set OERR.
  U1STASET = U1STAbits.OERR.mask();
  EXPECT_EQ(U1STAbits.OERR.Read(), 0u);
}

TEST_F(Uart, FramingAndParityErrorsFromHandDrivenFrames) {
  struct Case {
    const char* name;
    uint32_t pdsel;
    const char* levels;
    bool received;
    uint32_t data;
    bool ferr;
    bool perr;
  };
  // Frames with a wrong parity or stop bit are still stored with their data; the error shows in
  // FERR or PERR and in the error request.
  const Case cases[] = {
      {"good 8N1", 0, "0" "10000010" "1", true, 0x41, false, false},
      {"stop bit 0", 0, "0" "10000010" "0", true, 0x41, true, false},
      {"even parity right", 1, "0" "11000000" "0" "1", true, 0x03, false, false},
      {"even parity wrong", 1, "0" "11000000" "1" "1", true, 0x03, false, true},
      {"odd parity right", 2, "0" "11000000" "1" "1", true, 0x03, false, false},
      {"nine data bits", 3, "0" "101001011" "1", true, 0x1A5, false, false},
  };
  ConsoleInit();
  pins().Drive(RB(6), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turning the module off drops the previous case's receive state, so URXEN must be set again
    // before ON.
    U1MODEbits.ON = 0;
    U1MODEbits.PDSEL = c.pdsel;
    U1STAbits.URXEN = 1;
    U1MODEbits.ON = 1;
    ClearFlag(39);
    SendByHand(c.levels);
    Wait(2 * kBit);
    ASSERT_EQ(U1STAbits.URXDA.Read(), c.received ? 1u : 0u);
    // Both error bits describe the character at the top of the FIFO, so they are checked before
    // U1RXREG is read and removes it.
    EXPECT_EQ(U1STAbits.FERR.Read(), c.ferr ? 1u : 0u);
    EXPECT_EQ(U1STAbits.PERR.Read(), c.perr ? 1u : 0u);
    EXPECT_EQ(Flag(39), c.ferr || c.perr);
    EXPECT_EQ(U1RXREG, c.data);
  }
}

TEST_F(Uart, FerrShowsTheCharacterAtTheTopOfTheFifo) {
  ConsoleInit();
  pins().Drive(RB(6), true);
  SendByHand("0" "10000010" "0");  // 'A' with a 0 stop bit
  // SendByHand left the line high after the low stop bit, which gives this start bit its falling
  // edge.
  SendByHand("0" "01000010" "1");  // 'B'
  Wait(kBit);
  EXPECT_EQ(U1STAbits.FERR.Read(), 1u);
  EXPECT_EQ(U1RXREG, 0x41u);
  EXPECT_EQ(U1STAbits.FERR.Read(), 0u);
  EXPECT_EQ(U1STAbits.URXDA.Read(), 1u);
  EXPECT_EQ(U1RXREG, 0x42u);

  // A start bit gone before mid-bit is a glitch, not a character.
  SendByHand("0", kBit / 4);
  Wait(kCharacter);
  EXPECT_EQ(U1STAbits.URXDA.Read(), 0u);
  EXPECT_EQ(U1STAbits.RIDLE.Read(), 1u);
}

TEST_F(Uart, ReceiveRequestFollowsUrxisel) {
  ConsoleInit();
  sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
  // Codes 0, 1 and 2 request at one, four and six waiting characters.
  for (const auto& [urxisel, threshold] : {std::pair{0u, 1}, std::pair{1u, 4}, std::pair{2u, 6}}) {
    SCOPED_TRACE(urxisel);
    while (U1STAbits.URXDA.Read() != 0) (void)U1RXREG.Read();
    U1STAbits.URXISEL = urxisel;
    ClearFlag(40);
    // Nothing is read in this loop, so count equals the FIFO level; stopping at 7 stays clear of
    // an overrun.
    for (int count = 1; count <= 7; ++count) {
      terminal.Type("r");
      Wait(kTerminalCharacter + kBit);
      EXPECT_EQ(Flag(40), count >= threshold) << count;
    }
  }
}

TEST_F(Uart, TransmitRequestFollowsUtxisel) {
  struct Case {
    const char* name;
    uint32_t utxisel;
    int writes;
    int raised_after;  // characters after the first write
  };
  ConsoleInit();
  // Nine writes fill shifter and FIFO, and a place frees after one character. With two writes, the
  // FIFO empties after one character but the shifter only after two.
  for (const Case& c : {Case{"FIFO not full", 0, 9, 1}, Case{"all sent", 1, 2, 2}, Case{"FIFO empty", 2, 2, 1}}) {
    SCOPED_TRACE(c.name);
    U1STAbits.UTXISEL = c.utxisel;
    ClearFlag(41);
    EXPECT_TRUE(Flag(41));  // persistent: idle, the condition holds
    const Cycles t0 = chip.now() + kAccess;
    for (int i = 0; i < c.writes; ++i) U1TXREG = 'w';
    // Cleared after the writes, when the condition no longer holds, so this time the flag stays
    // down until the condition returns.
    ClearFlag(41);
    EXPECT_FALSE(Flag(41));
    const Cycles raise = t0 + c.raised_after * kCharacter;
    EXPECT_EQ(ReadAt(raise - 1, IFS1) & IFS1bits.U1TXIF.mask(), 0u);
    EXPECT_NE(ReadAt(raise, IFS1) & IFS1bits.U1TXIF.mask(), 0u);
    // Lets up to nine queued characters finish, so the next case starts idle.
    Wait(10 * kCharacter);
  }
}

TEST_F(Uart, UnmodelledFeaturesAreNamedInTheTrace) {
  ConsoleInit();
  U1MODEbits.LPBACK = 1;
  U1MODEbits.LPBACK = 1;
  U1STAbits.UTXBRK = 1;
  const auto records = chip.log().Of<sim::trace::Unmodelled>();
  // Setting LPBACK a second time adds no record, so there is one for each register.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->Get<sim::trace::Unmodelled>(), (sim::trace::Unmodelled{"U1MODE", {"LPBACK"}, ""}));
  EXPECT_EQ(records[1]->Get<sim::trace::Unmodelled>().fields, std::vector<std::string>{"UTXBRK"});
}

TEST_F(Uart, Uart2RunsOnItsOwnPins) {
  RPB0R = 2;  // U2TX, group 4
  U2RXR = 1;  // RB5, group 2
  U2BRG = 42;
  U2MODEbits.BRGH = 1;
  U2STAbits.UTXEN = 1;
  U2STAbits.URXEN = 1;
  U2MODEbits.ON = 1;
  // Listens on U2's transmit pin and drives its receive pin, so both directions run at the same
  // time.
  sim::Terminal terminal(chip.board_side(), {.baud = 115200, .listen = RB(0), .drive = RB(5)});
  U2TXREG = 'Z';
  terminal.Type("q");
  Wait(2 * kTerminalCharacter);
  EXPECT_EQ(terminal.received(), "Z");
  EXPECT_EQ(U2RXREG, static_cast<uint32_t>('q'));
  // 55 is bit 23 of IFS1.
  EXPECT_TRUE(Flag(55));   // U2TX
  EXPECT_FALSE(Flag(41));  // not U1TX
  EXPECT_EQ(U1STAbits.URXDA.Read(), 0u);
}

}  // namespace
