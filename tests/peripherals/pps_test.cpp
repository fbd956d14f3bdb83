// Peripheral pin select: the tables, output routing, input routing, IOLOCK, and the
// peripheral-side calls other models build on.
#include <set>

#include "bare_chip.h"

namespace {

using namespace pic32;
using sim::InputFunction;
using sim::OutputFunction;
using test::RA;
using test::RB;
using sim::Cycles;
namespace pps = sim::pps;

// The pin groups appear twice in the data sheet (input codes, output registers); a
// typo in either table shows up as a disagreement.
TEST(PpsTables, InputAndOutputGroupsAgree) {
  std::set<int> in_input_tables;
  for (int group = 0; group < pps::kGroupCount; ++group) {
    for (const sim::Pin pin : pps::kInputPins[group]) {
      in_input_tables.insert(pin.index());
      bool remappable = false;
      for (const pps::RemappablePin& rp : pps::kRemappablePins) {
        if (rp.pin == pin) {
          remappable = true;
          EXPECT_EQ(rp.group, group + 1) << pin.Name();
          EXPECT_EQ(std::string(rp.select_register), "RP" + pin.Name().substr(1) + "R");
        }
      }
      EXPECT_TRUE(remappable) << pin.Name();
    }
  }
  EXPECT_EQ(in_input_tables.size(), pps::kRemappablePins.size());
  EXPECT_EQ(in_input_tables.count(RB(12).index()), 0u);
  // U1TX only in group 1, U2TX only in group 4, SDO1/SDO2 in groups 2 and 3.
  EXPECT_EQ(pps::kOutputCodes[0][1], OutputFunction::kU1TX);
  EXPECT_EQ(pps::kOutputCodes[3][2], OutputFunction::kU2TX);
  EXPECT_EQ(pps::kOutputCodes[1][3], OutputFunction::kSDO1);
  EXPECT_EQ(pps::kOutputCodes[2][4], OutputFunction::kSDO2);
}

class Pps : public test::BareChip {
 protected:
  void ConsoleUartOn() {
    U1BRG = 42;
    U1MODEbits.BRGH = 1;
    U1STAbits.UTXEN = 1;
    U1MODEbits.ON = 1;
  }
};

TEST_F(Pps, EveryPinSelectRegisterIsModelled) {
  for (const pic32::SfrInfo& info : pic32::kSfrInfo) {
    const uint32_t a = info.address;
    if ((a >= 0xBF80FA04u && a <= 0xBF80FAB8u) || (a >= 0xBF80FB00u && a <= 0xBF80FB68u)) {
      EXPECT_NE(chip.bus().Find(info.name), nullptr) << info.name;
    }
  }
  RPB7R = 0xFF;
  EXPECT_EQ(RPB7R, 0xFu);  // a 4-bit field
}

TEST_F(Pps, U1txDrivesRb7OnlyWhileRpb7rSelectsIt) {
  LATBCLR = RB(7).mask();
  TRISBCLR = RB(7).mask();
  ConsoleUartOn();  // the UART's TX idles high
  EXPECT_FALSE(pins().Level(RB(7)));
  EXPECT_EQ(pins().Source(RB(7)), sim::PinSource::kPort);

  RPB7R = 1;
  EXPECT_TRUE(pins().Level(RB(7)));
  EXPECT_EQ(pps().OutputOn(RB(7)), OutputFunction::kU1TX);
  // The selected output owns the pin whatever TRIS says.
  TRISBSET = RB(7).mask();
  EXPECT_TRUE(pins().Level(RB(7)));
  EXPECT_EQ(pins().Source(RB(7)), sim::PinSource::kPeripheral);

  RPB3R = 1;  // another group-1 pin carries it as well
  EXPECT_TRUE(pins().Level(RB(3)));
  RPB5R = 1;  // code 1 is reserved in group 2: the port keeps RB5
  EXPECT_EQ(pps().OutputOn(RB(5)), OutputFunction::kNone);

  TRISBCLR = RB(7).mask();
  RPB7R = 0;
  EXPECT_FALSE(pins().Level(RB(7)));
  EXPECT_TRUE(pins().Level(RB(3)));
}

TEST_F(Pps, RemappingU1rxrMovesTheInputAndItsWatchers) {
  const sim::Pin expected[] = {RA(2), RB(6), RA(4), RB(13), RB(2)};
  for (uint32_t code = 0; code < 5; ++code) {
    U1RXR = code;
    EXPECT_EQ(pps().InputPin(InputFunction::kU1RX), expected[code]) << code;
  }
  U1RXR = 5;  // selects a pin of the 44-pin package only
  EXPECT_FALSE(pps().InputPin(InputFunction::kU1RX).has_value());
  EXPECT_FALSE(pps().Input(InputFunction::kU1RX));

  std::vector<bool> seen;
  pps().WatchInput(InputFunction::kU1RX, [&](bool level, Cycles) { seen.push_back(level); });
  U1RXR = 1;  // RB6
  pins().Drive(RB(6), true);
  EXPECT_TRUE(pps().Input(InputFunction::kU1RX));
  pins().Drive(RA(4), false);
  U1RXR = 2;  // RA4, at another level: the input sees the change
  EXPECT_FALSE(pps().Input(InputFunction::kU1RX));
  pins().Drive(RB(6), false);  // no longer listened to
  pins().Drive(RB(6), true);
  pins().Drive(RA(4), true);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));

  // An input on a pin with ANSEL = 1 reads 0 (the digital buffer is off).
  U1RXR = 4;  // RB2
  pins().Drive(RB(2), true);
  EXPECT_FALSE(pps().Input(InputFunction::kU1RX));
  ANSELBCLR = ANSELBbits.ANSB2.mask();
  EXPECT_TRUE(pps().Input(InputFunction::kU1RX));
}

TEST_F(Pps, IolockBlocksWritesUntilUnlocked) {
  SetIolock(true);
  ASSERT_EQ(CFGCONbits.IOLOCK.Read(), 1u);
  RPB7R = 1;
  U1RXR = 1;
  EXPECT_EQ(RPB7R, 0u);
  EXPECT_EQ(U1RXR, 0u);
  ConsoleUartOn();
  EXPECT_EQ(pps().OutputOn(RB(7)), OutputFunction::kNone);

  SetIolock(false);
  RPB7R = 1;
  U1RXR = 1;
  EXPECT_EQ(RPB7R, 1u);
  EXPECT_EQ(pps().InputPin(InputFunction::kU1RX), RB(6));
  EXPECT_EQ(pps().OutputOn(RB(7)), OutputFunction::kU1TX);

  // Locking again keeps the routing that was set.
  SetIolock(true);
  RPB7R = 0;
  EXPECT_EQ(pps().OutputOn(RB(7)), OutputFunction::kU1TX);
}

// What SPI and output compare models will do: a fixed-pin output and a PPS output.
TEST_F(Pps, FixedPinOutputYieldsToADrivingPpsSelection) {
  pps().SetOutput(OutputFunction::kSCK1, true);
  EXPECT_TRUE(pins().Level(RB(14)));
  EXPECT_EQ(pps().OutputOn(RB(14)), OutputFunction::kSCK1);

  RPB14R = 5;  // OC3, not driving yet: SCK1 keeps the pin
  EXPECT_TRUE(pins().Level(RB(14)));
  pps().SetOutput(OutputFunction::kOC3, false);
  EXPECT_FALSE(pins().Level(RB(14)));
  EXPECT_EQ(pps().OutputOn(RB(14)), OutputFunction::kOC3);
  pps().ReleaseOutput(OutputFunction::kOC3);
  EXPECT_TRUE(pins().Level(RB(14)));

  pps().ReleaseOutput(OutputFunction::kSCK1);
  EXPECT_EQ(pins().Source(RB(14)), sim::PinSource::kFloating);

  // Fixed-pin inputs: INT0 on RB7, SCK1 on RB14.
  EXPECT_EQ(pps().InputPin(InputFunction::kINT0), RB(7));
  EXPECT_EQ(pps().InputPin(InputFunction::kSCK1), RB(14));
}

}  // namespace
