// SPI 1 and 2 on the pins in exact virtual time: bit timing, clock polarity and phase,
// slave select, the enhanced buffers, overflow, interrupt requests, widths, slave role.
#include <vector>

#include "sim/board/board_wiring.h"
#include "bare_chip.h"
#include "sim/devices/spi_peer.h"

namespace {

using namespace pic32;
using test::RA;
using test::RB;
using sim::Cycles;
using sim::SpiPeer;

// A slave on the follower link's pins, with one change.
template <typename Change>
SpiPeer::Config PeerWith(Change change) {
  // The change works on a local copy of the board's follower-link configuration, so a test names
  // just the field that differs and the shared default stays as it is.
  SpiPeer::Config config = sim::FollowerLinkPeer();
  change(config);
  return config;
}
using test::EdgeRecorder;

// Numbers above 31 lie in IFS1: 37 is its bit 5 and 38 its bit 6, which is why the tests clear
// these requests through IFS1CLR.
constexpr int kSpi1RxIrq = 37;
constexpr int kSpi1TxIrq = 38;
constexpr Cycles kBit = 44;  // SPI1BRG = 10: 2 x 11 PBCLK cycles of 2 SYSCLK cycles, 1.1 us
constexpr Cycles kHalf = kBit / 2;

// The master tests call SetUpMaster, attach a SpiPeer and edge recorders to the same pins, then
// write SPI1BUF. A register write itself takes virtual time, so t0 is read after the write: a word
// given to an idle module starts at that instant. Expected edges are counted from t0 in bit times,
// and each wait has to outlast the words that were queued.
class SpiModel : public test::BareChip {
 protected:
  // The tests override fields with designated initialisers, which have to follow the order of
  // declaration here.
  struct Master {
    int mode = 3;       // SPI mode: CKP = mode bit 1, CKE = !(mode bit 0)
    int width = 8;      // 8, 16, 32
    bool slave_select = true;
    bool enhanced = true;
    bool sample_at_end = false;
    uint32_t rx_select = 1;  // SRXISEL
    uint32_t tx_select = 0;  // STXISEL
  };

  // SPI 1 as bus master on the board's pins: SS1 RA0, SDO1 RA2, SDI1 RB8, SCK1 RB14.
  void SetUpMaster(const Master& m) {
    // Clearing ON first drops whatever an earlier case left in the buffers, so loops can call this
    // again for each case without draining the module.
    SPI1CON = 0;
    SPI1CON2 = 0;
    TRISBCLR = 1u << 14;
    TRISACLR = 1u << 0;
    ANSELACLR = 1u << 0;
    // The meaning of an output code depends on the pin: 3 gives SS1 on RA0 but SDO1 on RA2.
    RPA0R = 3;
    TRISACLR = 1u << 2;
    RPA2R = 3;
    TRISBSET = 1u << 8;
    SDI1R = 4;
    // kBit is worked out from this divisor, so the two have to change together.
    SPI1BRG = 10;
    // ON is left out of this value. Mode, width and buffering are in place before the separate
    // write to SPI1CONSET starts the module.
    uint32_t con = SPI1CONbits.MSTEN.mask() | SPI1CONbits.SRXISEL.value(m.rx_select) |
                   SPI1CONbits.STXISEL.value(m.tx_select);
    if (m.slave_select) con |= SPI1CONbits.MSSEN.mask();
    if (m.enhanced) con |= SPI1CONbits.ENHBUF.mask();
    // CKE is the inverse of mode bit 0. Mode 3 gives CKP = 1 and CKE = 0; mode 0 gives CKP = 0 and
    // CKE = 1; mode 2 sets both and mode 1 neither.
    if (m.mode & 2) con |= SPI1CONbits.CKP.mask();
    if ((m.mode & 1) == 0) con |= SPI1CONbits.CKE.mask();
    if (m.sample_at_end) con |= SPI1CONbits.SMP.mask();
    // With neither width bit set, words are 8 bits long.
    if (m.width == 16) con |= SPI1CONbits.MODE16.mask();
    if (m.width == 32) con |= SPI1CONbits.MODE32.mask();
    SPI1CON = con;
    SPI1CONSET = SPI1CONbits.ON.mask();
  }

  uint32_t Stat() { return SPI1STAT.Read(); }
};

TEST_F(SpiModel, OneByteAtBrg10Takes8Point8MicrosecondsInMode3) {
  SetUpMaster({});
  SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
  peer.QueueReply(0x3C);
  // The recorders start after the set-up, so the level changes it causes on these pins are not
  // among the counted edges.
  EdgeRecorder ss(pins(), RA(0));
  EdgeRecorder sck(pins(), RB(14));
  SPI1BUF = 0xA5;
  const Cycles t0 = chip.now();
  Wait(Micros(20));

  ASSERT_EQ(ss.edges.size(), 2u);
  EXPECT_EQ(ss.edges[0], (test::Edge{t0, false}));
  // 8 bits of 44 cycles are 352 cycles, and at 25 ns each that makes 8800 ns.
  EXPECT_EQ(chip.clocks().Nanoseconds(ss.edges[1].time - ss.edges[0].time), 8'800u);
  // Mode 3: the clock idles high, falls at the start of each bit, rises in its middle.
  const std::vector<Cycles> falls = sck.TimesOf(false);
  const std::vector<Cycles> rises = sck.TimesOf(true);
  ASSERT_EQ(falls.size(), 8u);
  ASSERT_EQ(rises.size(), 8u);
  for (Cycles k = 0; k < 8; ++k) {
    // For the last bit, k = 7, the clock falls at t0 + 308 and rises at t0 + 330; slave select
    // follows at t0 + 352.
    EXPECT_EQ(falls[k], t0 + k * kBit);
    EXPECT_EQ(rises[k], t0 + k * kBit + kHalf);
  }
  EXPECT_TRUE(pins().Level(RB(14)));
  ASSERT_EQ(peer.transfers().size(), 1u);
  EXPECT_EQ(peer.transfers()[0].received, 0xA5u);
  EXPECT_EQ(SPI1BUF.Read(), 0x3Cu);
}

TEST_F(SpiModel, EveryModeIdlesAtCkpAndExchangesWithAPeerOfTheSameMode) {
  struct Case {
    int mode;
    bool sample_at_end;
    bool idle_high;
    // Zero for the modes with CKE = 0, whose first clock edge opens the bit. With CKE = 1 the data
    // is already out at the start of the word and the first edge comes half a bit later, after 22
    // cycles.
    Cycles first_edge;  // after the start of the word
  };
  const Case cases[] = {
      {0, false, false, kHalf}, {1, false, false, 0}, {2, false, true, kHalf}, {3, false, true, 0},
      {0, true, false, kHalf},  {3, true, true, 0},
  };
  for (const Case& c : cases) {
    SetUpMaster({.mode = c.mode, .sample_at_end = c.sample_at_end});
    // Checked before a word is written: switching the module on is enough to put the clock at its
    // idle level.
    EXPECT_EQ(pins().Level(RB(14)), c.idle_high) << "mode " << c.mode;
    SpiPeer peer(chip.board_side(), PeerWith([&](SpiPeer::Config& config) { config.mode = c.mode; }));
    peer.QueueReply(0x96);
    EdgeRecorder sck(pins(), RB(14));
    SPI1BUF = 0x5A;
    const Cycles t0 = chip.now();
    Wait(Micros(15));
    // Two edges for each of 8 bits. The number is even, so the clock ends at the level it started
    // from.
    ASSERT_EQ(sck.edges.size(), 16u) << "mode " << c.mode;
    EXPECT_EQ(sck.edges.front().time - t0, c.first_edge) << "mode " << c.mode;
    EXPECT_EQ(sck.edges.back().level, c.idle_high) << "mode " << c.mode;
    ASSERT_EQ(peer.transfers().size(), 1u) << "mode " << c.mode;
    EXPECT_EQ(peer.transfers()[0].received, 0x5Au) << "mode " << c.mode;
    EXPECT_EQ(SPI1BUF.Read(), 0x96u) << "mode " << c.mode << (c.sample_at_end ? " SMP=1" : "");
  }
}

TEST_F(SpiModel, SlaveSelectIsLowOnlyDuringTransfersAndHighABitTimeBetweenThem) {
  SetUpMaster({});
  SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
  EdgeRecorder ss(pins(), RA(0));
  EXPECT_TRUE(pins().Level(RA(0)));
  SPI1BUF = 1;
  const Cycles t0 = chip.now();
  // These two writes land while the first word is still shifting and wait in the enhanced buffer.
  // The standard buffer would have room for one of them.
  SPI1BUF = 2;
  SPI1BUF = 3;
  Wait(Micros(40));
  // In cycles after t0: low from 0 to 352, high to 396, low to 748, high to 792, low to 1144. Each
  // word costs 8 bit times plus one of gap.
  const std::vector<test::Edge> expected = {
      {t0, false},
      {t0 + 8 * kBit, true},  {t0 + 9 * kBit, false},
      {t0 + 17 * kBit, true}, {t0 + 18 * kBit, false},
      {t0 + 26 * kBit, true},
  };
  EXPECT_EQ(ss.edges, expected);
  ASSERT_EQ(peer.transfers().size(), 3u);
  EXPECT_EQ(peer.transfers()[2].received, 3u);
  EXPECT_EQ(peer.partial_words(), 0u);
}

TEST_F(SpiModel, WithoutModuleSlaveSelectWordsFollowEachOtherWithoutAGap) {
  SetUpMaster({.slave_select = false});
  // The peer gets no select pin either, so it has to tell the two words apart by counting bits.
  SpiPeer peer(chip.board_side(), PeerWith([](SpiPeer::Config& config) { config.ss = std::nullopt; }));
  EdgeRecorder sck(pins(), RB(14));
  SPI1BUF = 0x11;
  const Cycles t0 = chip.now();
  SPI1BUF = 0x22;
  Wait(Micros(30));
  const std::vector<Cycles> falls = sck.TimesOf(false);
  ASSERT_EQ(falls.size(), 16u);
  // The ninth falling edge opens the second word at t0 + 352; with slave select it would come a
  // bit time later, at t0 + 396.
  EXPECT_EQ(falls[8], t0 + 8 * kBit);
  // RPA0R still routes the module's select output here, yet without MSSEN the port keeps the pin.
  EXPECT_EQ(pins().Source(RA(0)), sim::PinSource::kPort);
  ASSERT_EQ(peer.transfers().size(), 2u);
  EXPECT_EQ(peer.transfers()[1].received, 0x22u);
}

TEST_F(SpiModel, EnhancedBuffersHoldSixteenBytesEachWayAndAnOverflowSetsSpirov) {
  SetUpMaster({});
  SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
  // All 18 writes have to land within the 352 cycles of the first word. Otherwise a slot would
  // free up and the value 17 would be sent as well.
  for (uint32_t i = 0; i < 18; ++i) SPI1BUF = i;  // one shifting, 16 waiting, the last lost
  // One read serves the four checks below, so they describe the same instant.
  uint32_t stat = Stat();
  EXPECT_EQ(SPI1STATbits.TXBUFELM.value(16), stat & SPI1STATbits.TXBUFELM.mask());
  EXPECT_NE(stat & SPI1STATbits.SPITBF.mask(), 0u);
  EXPECT_NE(stat & SPI1STATbits.SPIBUSY.mask(), 0u);
  EXPECT_EQ(stat & SPI1STATbits.SRMT.mask(), 0u);
  // A word takes 8.8 us plus a gap of 1.1 us, so 17 words need about 168.3 us; 5 us are spare.
  Wait(Micros(17 * 9.9 + 5));

  ASSERT_EQ(peer.transfers().size(), 17u);
  EXPECT_EQ(peer.transfers()[16].received, 16u);
  stat = Stat();
  // Nothing has been read so far: 16 of the 17 received words fill the buffer, and the last one
  // finds no room and sets SPIROV.
  EXPECT_EQ(SPI1STATbits.RXBUFELM.value(16), stat & SPI1STATbits.RXBUFELM.mask());
  EXPECT_NE(stat & SPI1STATbits.SPIRBF.mask(), 0u);
  EXPECT_NE(stat & SPI1STATbits.SPIROV.mask(), 0u);
  EXPECT_NE(stat & SPI1STATbits.SRMT.mask(), 0u);
  EXPECT_EQ(stat & SPI1STATbits.SPIBUSY.mask(), 0u);
  SPI1STATSET = SPI1STATbits.SPIROV.mask() | SPI1STATbits.SPITBF.mask();  // status is not software's to set
  SPI1STATbits.SPIROV = 0;
  EXPECT_EQ(Stat() & SPI1STATbits.SPIROV.mask(), 0u);
  for (int i = 0; i < 16; ++i) SPI1BUF.Read();
  EXPECT_NE(Stat() & SPI1STATbits.SPIRBE.mask(), 0u);
}

TEST_F(SpiModel, TheStandardBufferHoldsOneWordBehindTheShiftRegister) {
  SetUpMaster({.enhanced = false});
  SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
  SPI1BUF = 1;
  EXPECT_EQ(Stat() & SPI1STATbits.SPITBF.mask(), 0u);  // moved straight into the shift register
  SPI1BUF = 2;
  EXPECT_NE(Stat() & SPI1STATbits.SPITBF.mask(), 0u);
  SPI1BUF = 3;  // lost
  Wait(Micros(30));
  ASSERT_EQ(peer.transfers().size(), 2u);
  EXPECT_NE(Stat() & SPI1STATbits.SPIROV.mask(), 0u);  // the second word found the first unread
  // The element count stays 0 in standard mode although a received word is waiting.
  EXPECT_EQ(Stat() & (SPI1STATbits.RXBUFELM.mask() | SPI1STATbits.SPIRBE.mask()), 0u);
}

TEST_F(SpiModel, WiderWordsTakeLongerAndFillFewerBufferSlots) {
  struct Case {
    int width;
    uint32_t word;
    uint32_t reply;
    // The buffer is 16 bytes deep whatever the width: 8 words of 16 bits or 4 of 32.
    int slots;
  };
  const Case cases[] = {{16, 0xBEEF, 0x1234, 8}, {32, 0xDEADBEEF, 0x89ABCDEF, 4}};
  for (const Case& c : cases) {
    SetUpMaster({.width = c.width});
    SpiPeer peer(chip.board_side(), PeerWith([&](SpiPeer::Config& config) { config.bits = c.width; }));
    peer.QueueReply(c.reply);
    EdgeRecorder ss(pins(), RA(0));
    SPI1BUF = c.word;
    Wait(Micros(50));
    ASSERT_EQ(ss.edges.size(), 2u);
    EXPECT_EQ(ss.edges[1].time - ss.edges[0].time, static_cast<Cycles>(c.width) * kBit);
    ASSERT_EQ(peer.transfers().size(), 1u);
    EXPECT_EQ(peer.transfers()[0].received, c.word);
    EXPECT_EQ(SPI1BUF.Read(), c.reply);
    // One word goes to the shift register, c.slots fill the buffer and one is lost: 10 writes at
    // 16 bits, 6 at 32. The leftovers are discarded when the next case calls SetUpMaster.
    for (int i = 0; i < c.slots + 2; ++i) SPI1BUF = static_cast<uint32_t>(i);
    EXPECT_EQ(SPI1STATbits.TXBUFELM.value(static_cast<uint32_t>(c.slots)), Stat() & SPI1STATbits.TXBUFELM.mask());
  }
}

TEST_F(SpiModel, TheReceiveRequestPersistsWhileTheBufferIsNotEmpty) {
  SetUpMaster({});
  SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
  SPI1BUF = 0x42;
  Wait(Micros(5));
  EXPECT_FALSE(Flag(kSpi1RxIrq));
  Wait(Micros(5));
  EXPECT_TRUE(Flag(kSpi1RxIrq));
  IFS1CLR = IFS1bits.SPI1RXIF.mask();
  EXPECT_TRUE(Flag(kSpi1RxIrq)) << "cleared with a byte still waiting";
  // The buffer has to be emptied before the flag is cleared; in the opposite order the condition
  // still holds and the request comes straight back.
  SPI1BUF.Read();
  IFS1CLR = IFS1bits.SPI1RXIF.mask();
  EXPECT_FALSE(Flag(kSpi1RxIrq));

  // SRXISEL = 11: only a full buffer requests.
  SetUpMaster({.rx_select = 3});
  IFS1CLR = IFS1bits.SPI1RXIF.mask();
  SPI1BUF = 0x42;
  Wait(Micros(10));
  EXPECT_FALSE(Flag(kSpi1RxIrq));
}

TEST_F(SpiModel, TheTransmitRequestFollowsStxisel) {
  struct Case {
    uint32_t tx_select;
    bool while_second_waits;      // one word shifting, one in the buffer
    bool while_second_shifts;     // buffer empty, last word shifting
    bool after_the_last;          // all shifted out
  };
  const Case cases[] = {
      {0, false, false, true},  // last transfer shifted out
      {1, false, true, true},   // buffer completely empty
      {2, true, true, true},    // buffer half empty or more
      {3, true, true, true},    // buffer not full
  };
  for (const Case& c : cases) {
    SetUpMaster({.tx_select = c.tx_select});
    SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
    SPI1BUF = 1;
    const Cycles t0 = chip.now();
    SPI1BUF = 2;
    IFS1CLR = IFS1bits.SPI1TXIF.mask();
    EXPECT_EQ(Flag(kSpi1TxIrq), c.while_second_waits) << "STXISEL " << c.tx_select;
    // The second word shifts from 9 to 17 bit times after t0, behind the gap. At 10 it is under
    // way with the buffer empty, and at 18 everything is out.
    WaitUntil(t0 + 10 * kBit);
    // Clearing again removes a request raised earlier, so the check shows whether the condition
    // holds now.
    IFS1CLR = IFS1bits.SPI1TXIF.mask();
    EXPECT_EQ(Flag(kSpi1TxIrq), c.while_second_shifts) << "STXISEL " << c.tx_select;
    WaitUntil(t0 + 18 * kBit);
    EXPECT_EQ(Flag(kSpi1TxIrq), c.after_the_last) << "STXISEL " << c.tx_select;
  }
}

TEST_F(SpiModel, SwitchingOffEmptiesTheBuffersClearsSpirovAndFreesThePins) {
  SetUpMaster({.enhanced = false});
  SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
  SPI1BUF = 1;
  SPI1BUF = 2;
  Wait(Micros(20));
  ASSERT_NE(Stat() & SPI1STATbits.SPIROV.mask(), 0u);
  SPI1CONCLR = SPI1CONbits.ON.mask();
  // The whole register is compared, so a leftover SPIROV, SPIRBF or SPIBUSY would fail here too.
  EXPECT_EQ(Stat(), SPI1STATbits.SPITBE.mask());
  EXPECT_EQ(pins().Source(RB(14)), sim::PinSource::kPort);
  EXPECT_EQ(pins().Source(RA(0)), sim::PinSource::kPort);
  EXPECT_EQ(SPI1BUF.Read(), 0u);
}

// SPI 2 as a slave in mode 3 with its slave-select input, clocked by hand from the test:
// SS2 on RB9, SCK2 on RB15, SDI2 on RB13, SDO2 on RB5.
TEST_F(SpiModel, AsSlaveItSamplesOnTheTrailingEdgeAndAnswersOnTheLeadingOne) {
  ANSELBCLR = (1u << 15) | (1u << 13);
  TRISBSET = (1u << 15) | (1u << 13) | (1u << 9);
  SS2R = 4;
  SDI2R = 3;
  RPB5R = 4;
  // Select and clock are brought to their idle levels before the module is switched on, so that it
  // does not start in the middle of a transfer.
  pins().Drive(RB(9), true);
  pins().Drive(RB(15), true);
  // MSTEN stays clear, which makes the module a slave. CKP set and CKE clear is mode 3.
  SPI2CON = SPI2CONbits.CKP.mask() | SPI2CONbits.SSEN.mask() | SPI2CONbits.ENHBUF.mask();
  SPI2CONSET = SPI2CONbits.ON.mask();
  // The answer has to be loaded before the first clock edge, which already puts its top bit out.
  SPI2BUF = 0xC3;
  EXPECT_NE(pins().Source(RB(5)), sim::PinSource::kPeripheral) << "SDO driven while not selected";

  pins().Drive(RB(9), false);
  constexpr uint32_t kFromMaster = 0x6D;
  uint32_t from_slave = 0;
  for (int bit = 7; bit >= 0; --bit) {
    pins().Drive(RB(15), false);  // leading edge: the slave puts its bit out
    // The master's bit changes right after the leading edge and is stable for 20 cycles before the
    // slave samples it.
    pins().Drive(RB(13), ((kFromMaster >> bit) & 1u) != 0);
    Wait(20);
    // Read before the trailing edge, top bit first: after two rounds from_slave is 3, after eight
    // it is 0xC3.
    from_slave = (from_slave << 1) | (pins().Level(RB(5)) ? 1u : 0u);
    pins().Drive(RB(15), true);  // trailing edge: the slave samples
    Wait(20);
  }
  pins().Drive(RB(9), true);
  EXPECT_EQ(from_slave, 0xC3u);
  EXPECT_EQ(SPI2BUF.Read(), kFromMaster);
  EXPECT_NE(pins().Source(RB(5)), sim::PinSource::kPeripheral);
}

}  // namespace
