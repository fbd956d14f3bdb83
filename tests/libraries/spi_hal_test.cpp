// The SPI library against the register trace: every write and its order, every refusal
// (nothing written), and, with the SPI model and a peer on the pins, the link framing.
#include <functional>
#include <string>

#include "sim/board/board_wiring.h"
#include "library_bench.h"
#include "sim/devices/spi_peer.h"

namespace {

using test::Write;
using test::Writes;

// Enumerator values, as the library's header has them.
enum : uint8_t { kSpi1 = 0, kSpi2 = 1 };
// Numbered like the pins of the PWM library, with kNoPin = 21 following kRPB15. The mapping calls
// accept kNoPin as a request to use no pin, so the first number outside the list is 22.
enum : uint8_t {
  kRPA0 = 0, kRPA1, kRPA2, kRPA3, kRPA4, kRPB0, kRPB1, kRPB2, kRPB3, kRPB4, kRPB5, kRPB6, kRPB7,
  kRPB8, kRPB9, kRPB10, kRPB11, kRPB12, kRPB13, kRPB14, kRPB15, kNoPin
};

// These constants, down to kFrmen, are bits of SPIxCON and serve both modules, whose control
// registers share one layout.
constexpr uint32_t kOn = 1u << 15, kMsten = 1u << 5, kSmp = 1u << 9, kCkp = 1u << 6, kCke = 1u << 8;
constexpr uint32_t kMode16 = 1u << 10, kMode32 = 1u << 11, kMssen = 1u << 28, kDissdo = 1u << 12;
constexpr uint32_t kDissdi = 1u << 4, kSsen = 1u << 7, kEnhbuf = 1u << 16, kMclksel = 1u << 23;
constexpr uint32_t kFrmen = 1u << 31;
// The two If masks belong to IFS0 and the two Ep masks to INTCON. An Ep bit set to 1 makes that
// external interrupt respond to the rising edge.
constexpr uint32_t kInt4If = 1u << 23, kInt1If = 1u << 8, kInt4Ep = 1u << 4, kInt1Ep = 1u << 1;

// Wraps the library functions by name, as the tests use them against the register trace. Set-up
// calls take the module first (0 or 1) and answer false on refusal. They build on each other
// through SPIxCON: most change a few bits and keep the rest, so an expected value also contains
// what earlier calls in the same test left behind. The role held in MSTEN decides which pin
// mappings are accepted.
class SpiHal : public test::LibraryBench {
 protected:
  std::function<bool(uint8_t)> BasicConfig = Op<bool(uint8_t)>("lib_SPISetup_BasicConfig");
  std::function<bool(uint8_t, uint8_t)> SetLeader = Op<bool(uint8_t, uint8_t)>("lib_SPISetup_SetLeader");
  std::function<bool(uint8_t)> SetFollower = Op<bool(uint8_t)>("lib_SPISetup_SetFollower");
  std::function<bool(uint8_t, uint32_t)> SetBitTime = Op<bool(uint8_t, uint32_t)>("lib_SPISetup_SetBitTime");
  std::function<bool(uint8_t, uint8_t)> MapSSInput = Op<bool(uint8_t, uint8_t)>("lib_SPISetup_MapSSInput");
  std::function<bool(uint8_t, uint8_t)> MapSSOutput = Op<bool(uint8_t, uint8_t)>("lib_SPISetup_MapSSOutput");
  std::function<bool(uint8_t, uint8_t)> MapSDInput = Op<bool(uint8_t, uint8_t)>("lib_SPISetup_MapSDInput");
  std::function<bool(uint8_t, uint8_t)> MapSDOutput = Op<bool(uint8_t, uint8_t)>("lib_SPISetup_MapSDOutput");
  std::function<bool(uint8_t, uint8_t)> SetClockIdleState =
      Op<bool(uint8_t, uint8_t)>("lib_SPISetup_SetClockIdleState");
  std::function<bool(uint8_t, uint8_t)> SetActiveEdge = Op<bool(uint8_t, uint8_t)>("lib_SPISetup_SetActiveEdge");
  std::function<bool(uint8_t, uint8_t)> SetXferWidth = Op<bool(uint8_t, uint8_t)>("lib_SPISetup_SetXferWidth");
  std::function<bool(uint8_t, bool)> SetEnhancedBuffer = Op<bool(uint8_t, bool)>("lib_SPISetEnhancedBuffer");
  std::function<bool(uint8_t)> DisableSPI = Op<bool(uint8_t)>("lib_SPISetup_DisableSPI");
  std::function<bool(uint8_t)> EnableSPI = Op<bool(uint8_t)>("lib_SPISetup_EnableSPI");
  // The six send functions serve SPI 1 only, so they take no module and return nothing. The Wait
  // forms come back once the rising edge of SS1 has been flagged.
  std::function<void(uint8_t)> Send8 = Op<void(uint8_t)>("lib_SPIOperate_SPI1_Send8");
  std::function<void(uint16_t)> Send16 = Op<void(uint16_t)>("lib_SPIOperate_SPI1_Send16");
  std::function<void(uint32_t)> Send32 = Op<void(uint32_t)>("lib_SPIOperate_SPI1_Send32");
  std::function<void(uint8_t)> Send8Wait = Op<void(uint8_t)>("lib_SPIOperate_SPI1_Send8Wait");
  std::function<void(uint16_t)> Send16Wait = Op<void(uint16_t)>("lib_SPIOperate_SPI1_Send16Wait");
  std::function<void(uint32_t)> Send32Wait = Op<void(uint32_t)>("lib_SPIOperate_SPI1_Send32Wait");
  std::function<uint32_t(uint8_t)> ReadData = Op<uint32_t(uint8_t)>("lib_SPIOperate_ReadData");
  std::function<bool()> HasSS1Risen = Op<bool()>("lib_SPIOperate_HasSS1_Risen");
  std::function<bool()> HasSS2Risen = Op<bool()>("lib_SPIOperate_HasSS2_Risen");

  // The link's set-up, in its order: SPI 1 bus master in mode 3 at 1.1 us per bit, SS1
  // on RA0, SDO1 on RA2, SDI1 on RB8, enhanced buffers, receive request while not empty.
  void InitLink() {
    // Switches the module off first, so that the settings below are made while it is idle.
    BasicConfig(kSpi1);
    // The role must precede the pin mappings. A follower's MapSSOutput and MapSDOutput are
    // refused, and its MapSDInput returns true without doing anything. The results are not checked
    // here, so a wrong order would pass silently.
    SetLeader(kSpi1, 0);
    MapSSOutput(kSpi1, kRPA0);
    MapSDOutput(kSpi1, kRPA2);
    MapSDInput(kSpi1, kRPB8);
    (void)FirmwareRead("SPI1BUF");
    // The module takes in no further data while its overflow flag is set. The mask clears bit 6
    // and writes the other bits back as read.
    FirmwareWrite("SPI1STAT", FirmwareRead("SPI1STAT") & ~(1u << 6));  // SPIROV = 0
    // ENHBUF can be changed only while the module is off, so this has to come before EnableSPI.
    SetEnhancedBuffer(kSpi1, true);
    // 1100 ns gives a divisor of 1100 / 100 - 1 = 10, and a byte then takes 8.8 us.
    SetBitTime(kSpi1, 1100);
    SetXferWidth(kSpi1, 0);
    // Edge 0 leaves CKE clear and idle state 1 below sets CKP, which together are SPI mode 3.
    SetActiveEdge(kSpi1, 0);
    SetClockIdleState(kSpi1, 1);
    // SRXISEL is a two-bit field, so both bits are cleared before 1 is put in; the rest of SPI1CON
    // keeps the settings made above.
    FirmwareWrite("SPI1CON", (FirmwareRead("SPI1CON") & ~3u) | 1u);  // SRXISEL = 1
    // Comes last, because from here on the module drives its pins with the settings in force.
    EnableSPI(kSpi1);
  }
};

TEST_F(SpiHal, BasicConfigSwitchesOffThenClearsClockSourceFramingAndAudioInOrder) {
  struct Case {
    uint8_t module;
    const char* con;
    const char* con2;
  };
  for (const Case& c : {Case{kSpi1, "SPI1CON", "SPI1CON2"}, Case{kSpi2, "SPI2CON", "SPI2CON2"}}) {
    // Every bit that BasicConfig clears starts as 1, so each step shows as a change in the trace.
    // MSTEN is set too, to show that the role survives.
    Preset(c.con, kFrmen | kMclksel | kOn | kMsten);
    Preset(c.con2, 0x80u | 0x3u);  // AUDEN, AUDMOD
    EXPECT_TRUE(BasicConfig(c.module));
    // One bit goes per write: ON, then MCLKSEL, then FRMEN, then AUDEN in the second register. The
    // audio mode bits (0x3) are left alone, as they have no effect once AUDEN is clear.
    EXPECT_EQ(TakeWrites(), (Writes{{c.con, kFrmen | kMclksel | kMsten},
                                    {c.con, kFrmen | kMsten},
                                    {c.con, kMsten},
                                    {c.con2, 0x3u}}));
  }
}

TEST_F(SpiHal, RefusedCallsWriteNothing) {
  struct Case {
    const char* what;
    std::function<bool()> call;
  };
  // SPI 1 is left in the follower role (MSTEN = 0, its reset value).
  const Case cases[] = {
      {"BasicConfig module 2", [&] { return BasicConfig(2); }},
      {"SetLeader module 2", [&] { return SetLeader(2, 0); }},
      {"SetLeader phase 2", [&] { return SetLeader(kSpi1, 2); }},
      {"SetFollower module 2", [&] { return SetFollower(2); }},
      {"SetBitTime 204800 ns", [&] { return SetBitTime(kSpi1, 204800); }},
      {"SetBitTime 99 ns", [&] { return SetBitTime(kSpi1, 99); }},
      {"SetBitTime 0 ns", [&] { return SetBitTime(kSpi1, 0); }},
      {"SetBitTime module 2", [&] { return SetBitTime(2, 1100); }},
      {"SetClockIdleState 2", [&] { return SetClockIdleState(kSpi1, 2); }},
      {"SetActiveEdge 2", [&] { return SetActiveEdge(kSpi1, 2); }},
      {"SetXferWidth 3", [&] { return SetXferWidth(kSpi1, 3); }},
      {"SetEnhancedBuffer module 2", [&] { return SetEnhancedBuffer(2, true); }},
      {"DisableSPI module 2", [&] { return DisableSPI(2); }},
      {"EnableSPI module 255", [&] { return EnableSPI(255); }},
      {"MapSSOutput follower", [&] { return MapSSOutput(kSpi1, kRPB3); }},
      {"MapSDOutput follower", [&] { return MapSDOutput(kSpi1, kRPA2); }},
      {"MapSSOutput module 2", [&] { return MapSSOutput(2, kRPA0); }},
      {"MapSSInput module 1 on RPA3", [&] { return MapSSInput(kSpi1, kRPA3); }},
      {"MapSDInput on RPB3", [&] { return MapSDInput(kSpi1, kRPB3); }},
      {"MapSDInput module 1 on RPA2 (SDI2's pin)", [&] { return MapSDInput(kSpi1, kRPA2); }},
      {"MapSDInput module 2 on RPB8 (SDI1's pin)", [&] { return MapSDInput(kSpi2, kRPB8); }},
      {"MapSDInput pin 22", [&] { return MapSDInput(kSpi1, 22); }},
  };
  // The list is emptied before each call, so a stray write is reported against the case that made
  // it. The two follower cases use pins that are accepted from a bus master, so only the role can
  // be the cause of the refusal.
  for (const Case& c : cases) {
    TakeWrites();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(TakeWrites(), Writes{}) << c.what;
  }
  // As bus master, pins outside the tables (and RB12, which has no output select).
  ASSERT_TRUE(SetLeader(kSpi1, 0));
  // With MSTEN set the role no longer stands in the way of the output mappings, and the pin tables
  // alone refuse them. For MapSSInput it is the other way round: RPB3 is a valid input for a
  // follower, and being bus master is what rules it out.
  const Case master_cases[] = {
      {"MapSSOutput module 1 on RPA3 (module 2's pin)", [&] { return MapSSOutput(kSpi1, kRPA3); }},
      {"MapSSOutput on RPB12", [&] { return MapSSOutput(kSpi1, kRPB12); }},
      {"MapSDOutput on RPB3", [&] { return MapSDOutput(kSpi1, kRPB3); }},
      {"MapSDOutput on RPB12", [&] { return MapSDOutput(kSpi1, kRPB12); }},
      {"MapSSInput as bus master", [&] { return MapSSInput(kSpi1, kRPB3); }},
  };
  for (const Case& c : master_cases) {
    TakeWrites();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(TakeWrites(), Writes{}) << c.what;
  }
}

TEST_F(SpiHal, BitTimeIsThePeriodIn100NanosecondStepsLessOne) {
  struct Case {
    uint8_t module;
    uint32_t ns;
    const char* brg;
    uint32_t divisor;
  };
  // The divisor is ns / 100 - 1 in whole numbers. 1150 gives 11 - 1 = 10, the same as 1100, so a
  // time between two steps is shortened to the lower one. 199 gives 1 - 1 = 0, and 204799 gives
  // 2047 - 1 = 2046, the largest divisor accepted.
  const Case cases[] = {
      {kSpi1, 1100, "SPI1BRG", 10}, {kSpi1, 1150, "SPI1BRG", 10}, {kSpi1, 204799, "SPI1BRG", 2046},
      {kSpi1, 100, "SPI1BRG", 0},   {kSpi2, 199, "SPI2BRG", 0},   {kSpi2, 5000, "SPI2BRG", 49},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SetBitTime(c.module, c.ns)) << c.ns;
    EXPECT_EQ(TakeWrites(), (Writes{{c.brg, c.divisor}})) << c.ns;
  }
}

TEST_F(SpiHal, RolesSetMastershipSamplePhaseAndTheModulesClockPin) {
  EXPECT_TRUE(SetLeader(kSpi1, 1));
  // Three steps in order: the role, the clock pin as an output, the sample phase. The clock pins
  // are fixed, RB14 for SPI 1 and RB15 for SPI 2, so no pin is passed in. Phase 0 still causes a
  // write, as the second module shows.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMsten}, {"TRISBCLR", 1u << 14}, {"SPI1CON", kMsten | kSmp}}));
  EXPECT_TRUE(SetLeader(kSpi2, 0));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI2CON", kMsten}, {"TRISBCLR", 1u << 15}, {"SPI2CON", kMsten}}));
  // A follower's clock is an input: the port must not drive against the bus master.
  EXPECT_TRUE(SetFollower(kSpi1));
  // Only MSTEN is cleared, so SMP remains from the SetLeader call. The analog select is cleared
  // too, since a pin in analog mode reads as low and the clock would not be seen.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kSmp}, {"TRISBSET", 1u << 14}, {"ANSELBCLR", 1u << 14}}));
}

TEST_F(SpiHal, ClockIdleStateEdgeAndWidthGoIntoTheirBitsAsTheyAre) {
  EXPECT_TRUE(SetClockIdleState(kSpi1, 1));  // SPI_CLK_LO: idles high
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kCkp}}));
  EXPECT_TRUE(SetClockIdleState(kSpi1, 0));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", 0}}));
  EXPECT_TRUE(SetActiveEdge(kSpi2, 1));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI2CON", kCke}}));

  EXPECT_TRUE(SetXferWidth(kSpi1, 1));
  // Width 1 takes two writes, clearing MODE32 and then setting MODE16. MODE32 overrides MODE16, so
  // 16-bit transfers need it off.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", 0}, {"SPI1CON", kMode16}}));
  EXPECT_TRUE(SetXferWidth(kSpi1, 2));  // MODE16 stays
  // One write is enough for 32 bits, because MODE16 does not matter while MODE32 is set.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMode16 | kMode32}}));
  EXPECT_TRUE(SetXferWidth(kSpi1, 0));
  // Starting from both bits set, MODE32 goes first and MODE16 second, so the register passes
  // through the 16-bit setting on its way to 8 bits.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMode16}, {"SPI1CON", 0}}));

  EXPECT_TRUE(SetEnhancedBuffer(kSpi2, true));
  EXPECT_TRUE(EnableSPI(kSpi2));
  EXPECT_TRUE(DisableSPI(kSpi2));
  // CKE was set by SetActiveEdge above and stays through all three calls, each of which changes a
  // single bit.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI2CON", kCke | kEnhbuf}, {"SPI2CON", kCke | kEnhbuf | kOn}, {"SPI2CON", kCke | kEnhbuf}}));
}

TEST_F(SpiHal, SlaveSelectOutputRoutesThePinAndWatchesItWithTheModulesExternalInterrupt) {
  struct Case {
    uint8_t module;
    uint8_t pin;
    Writes expected;
  };
  // The pin becomes a digital output and gets the select code, 3 for SPI 1 and 4 for SPI 2. The
  // same pin is then fed back into an external interrupt set to the rising edge, INT4 for SPI 1
  // and INT1 for SPI 2, which is how the end of a frame is noticed. The last number is the input
  // code of the pin, for example 1 for RB3 on INT4.
  const Case cases[] = {
      {kSpi1, kRPB3,
       {{"SPI1CON", kMsten | kMssen}, {"TRISBCLR", 0x8}, {"ANSELBCLR", 0x8}, {"RPB3R", 3},
        {"INTCON", kInt4Ep}, {"IFS0CLR", kInt4If}, {"INT4R", 1}}},
      {kSpi1, kRPA0,
       {{"SPI1CON", kMsten | kMssen}, {"TRISACLR", 0x1}, {"ANSELACLR", 0x1}, {"RPA0R", 3},
        {"INTCON", kInt4Ep}, {"IFS0CLR", kInt4If}, {"INT4R", 0}}},
      {kSpi2, kRPB10,
       {{"SPI2CON", kMsten | kMssen}, {"TRISBCLR", 0x400}, {"ANSELBCLR", 0x400}, {"RPB10R", 4},
        {"INTCON", kInt1Ep}, {"IFS0CLR", kInt1If}, {"INT1R", 3}}},
  };
  for (const Case& c : cases) {
    // INTCON is shared by both modules. Without this the edge bit from an earlier case would
    // appear in the value expected for SPI 2.
    Preset("INTCON", 0);
    ASSERT_TRUE(SetLeader(c.module, 0));
    TakeWrites();
    EXPECT_TRUE(MapSSOutput(c.module, c.pin));
    EXPECT_EQ(TakeWrites(), c.expected) << "pin " << int{c.pin};
  }
  // No pin is a valid choice: MSSEN is cleared in one write, and the pin and interrupt registers
  // are left as they were.
  EXPECT_TRUE(MapSSOutput(kSpi1, kNoPin));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMsten}}));
}

TEST_F(SpiHal, DataPinsAreRoutedForTheBusMaster) {
  ASSERT_TRUE(SetLeader(kSpi2, 0));
  ASSERT_TRUE(SetLeader(kSpi1, 0));
  TakeWrites();
  EXPECT_TRUE(MapSDOutput(kSpi2, kRPB13));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI2CON", kMsten}, {"TRISBCLR", 0x2000}, {"ANSELBCLR", 0x2000}, {"RPB13R", 4}}));
  EXPECT_TRUE(MapSDOutput(kSpi1, kNoPin));
  // Without a pin the data output is disabled through DISSDO. Mapping a real pin afterwards clears
  // the bit again, as the next call shows.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMsten | kDissdo}}));
  EXPECT_TRUE(MapSDOutput(kSpi1, kRPA2));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMsten}, {"TRISACLR", 0x4}, {"ANSELACLR", 0x4}, {"RPA2R", 3}}));

  EXPECT_TRUE(MapSDInput(kSpi1, kRPB8));
  // Inputs are routed the other way round from outputs: the register belongs to the signal (SDI1R)
  // and the value names the pin, here 4 for RB8. For an output the register belongs to the pin and
  // the value names the signal.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMsten}, {"TRISBSET", 0x100}, {"ANSELBCLR", 0x100}, {"SDI1R", 4}}));
  EXPECT_TRUE(MapSDInput(kSpi2, kRPA4));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI2CON", kMsten}, {"TRISASET", 0x10}, {"ANSELACLR", 0x10}, {"SDI2R", 2}}));
  EXPECT_TRUE(MapSDInput(kSpi1, kNoPin));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kMsten | kDissdi}}));
  // In the follower role the data-in mapping is accepted and does nothing.
  ASSERT_TRUE(SetFollower(kSpi1));
  TakeWrites();
  // True here does not mean that the pin was routed. A caller that changes role has to map the
  // data input again as bus master.
  EXPECT_TRUE(MapSDInput(kSpi1, kRPB8));
  EXPECT_EQ(TakeWrites(), Writes{});
}

TEST_F(SpiHal, SlaveSelectInputIsTheFollowersAndWatchedLikeTheOutput) {
  EXPECT_TRUE(MapSSInput(kSpi1, kRPB3));
  // No role is set first, because MSTEN is 0 after reset and the module is already a follower.
  // SS1R and INT4R get the same code, 1 for RB3, so the select input and the interrupt watch one
  // pin.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", kSsen}, {"TRISBSET", 0x8}, {"ANSELBCLR", 0x8}, {"SS1R", 1},
                                  {"INTCON", kInt4Ep}, {"IFS0CLR", kInt4If}, {"INT4R", 1}}));
  EXPECT_TRUE(MapSSInput(kSpi2, kRPB9));
  // Both edge bits are expected: setting up SPI 2 adds its own bit to INTCON and must keep the one
  // SPI 1 relies on.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI2CON", kSsen}, {"TRISBSET", 0x200}, {"ANSELBCLR", 0x200}, {"SS2R", 4},
                                  {"INTCON", kInt4Ep | kInt1Ep}, {"IFS0CLR", kInt1If}, {"INT1R", 4}}));
  EXPECT_TRUE(MapSSInput(kSpi1, kNoPin));
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1CON", 0}}));
}

TEST_F(SpiHal, SendsWriteTheBufferOnly) {
  Send8(0xA5);
  Send16(0xBEEF);
  Send32(0xDEADBEEF);
  // The value goes to the same register whatever its size. The send functions do not set the
  // transfer width, so the mode chosen with SetXferWidth decides how many bits leave the pin.
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1BUF", 0xA5}, {"SPI1BUF", 0xBEEF}, {"SPI1BUF", 0xDEADBEEF}}));
}

TEST_F(SpiHal, SlaveSelectRisenIsTrueOncePerEdge) {
  // Both flags are up, to show that each function clears only its own. Writing a mask to IFS0CLR
  // clears just the bits set in it, so the other module's edge is not lost.
  Preset("IFS0", kInt4If | kInt1If);
  EXPECT_TRUE(HasSS1Risen());
  EXPECT_EQ(TakeWrites(), (Writes{{"IFS0CLR", kInt4If}}));
  EXPECT_FALSE(HasSS1Risen());
  EXPECT_EQ(TakeWrites(), Writes{});
  EXPECT_TRUE(HasSS2Risen());
  EXPECT_EQ(TakeWrites(), (Writes{{"IFS0CLR", kInt1If}}));
  EXPECT_FALSE(HasSS2Risen());
}

TEST_F(SpiHal, SendAndWaitReturnsAtOnceWhileAnEarlierEdgeIsStillFlagged) {
  Preset("IFS0", kInt4If);
  const sim::Cycles t0 = chip.now();
  Send16Wait(0x1234);
  // The data is written first, then the wait finds the old flag, clears it and returns. To wait
  // for its own frame a caller has to use up an earlier edge beforehand, for example with
  // HasSS1Risen().
  EXPECT_EQ(TakeWrites(), (Writes{{"SPI1BUF", 0x1234}, {"IFS0CLR", kInt4If}}));
  EXPECT_LT(chip.now() - t0, 20u);
}

TEST_F(SpiHal, ReadDataTakesAWordFromTheNamedModule) {
  EXPECT_EQ(ReadData(2), 0u);
  EXPECT_EQ(TakeAccessCount(), 0u) << "an unknown module is not read";
  (void)ReadData(kSpi2);
  // Exactly one access is allowed, because reading SPIxBUF removes the word from the receive
  // buffer and a second read would take the next one.
  ASSERT_EQ(chip.register_trace().size(), 1u);
  EXPECT_STREQ(chip.register_trace()[0].name, "SPI2BUF");
}

// The library with the SPI model and a follower on the pins.
TEST_F(SpiHal, TheLinkSetUpSendsAByteInMode3FramedBySlaveSelect) {
  sim::SpiPeer follower(chip.board_side(), sim::FollowerLinkPeer());
  // Data moves both ways at once in SPI, so the reply has to be queued before the byte that clocks
  // it out.
  follower.QueueReply(0x04);
  InitLink();
  EXPECT_TRUE(pins().Level(sim::pps::RB(14))) << "mode 3 idles the clock high";
  EXPECT_TRUE(pins().Level(sim::pps::RA(0))) << "slave select idles high";
  // Switched on, the module took RA0 from the port's low to its idle high: an edge.
  EXPECT_TRUE(HasSS1Risen());
  std::vector<sim::Cycles> ss_edges;
  // Watching starts after the set-up, so only edges of the transfer are collected: one fall and
  // one rise.
  pins().Watch(sim::pps::RA(0), [&](bool, sim::Cycles time) { ss_edges.push_back(time); });

  const sim::Cycles t0 = chip.now();
  Send8Wait(0xFF);  // returns once SS1 has risen: external interrupt 4 watches RA0
  ASSERT_EQ(ss_edges.size(), 2u);
  // Slave select is low for exactly eight bits of 1.1 us.
  EXPECT_EQ(chip.clocks().Nanoseconds(ss_edges[1] - ss_edges[0]), 8'800u);
  EXPECT_GE(chip.now(), ss_edges[1]);
  // The 8.8 us frame leaves 1.2 us for starting the transfer and noticing the edge.
  EXPECT_LT(chip.now() - t0, chip.clocks().FromNanoseconds(10'000));
  ASSERT_EQ(follower.transfers().size(), 1u);
  EXPECT_EQ(follower.transfers()[0].received, 0xFFu);
  EXPECT_EQ(ReadData(kSpi1), 0x04u);
  EXPECT_FALSE(HasSS1Risen()) << "the wait consumed the edge";

  Send32Wait(0x55);  // 8-bit mode: the low byte goes out
  Send8(0x01);
  // Send8 does not wait, so time has to be moved on by hand; 20 us covers the 8.8 us frame.
  chip.scheduler().AdvanceTo(chip.now() + chip.clocks().FromNanoseconds(20'000));
  ASSERT_EQ(follower.transfers().size(), 3u);
  EXPECT_EQ(follower.transfers()[1].received, 0x55u);
  EXPECT_EQ(follower.transfers()[2].received, 0x01u);
}

}  // namespace
