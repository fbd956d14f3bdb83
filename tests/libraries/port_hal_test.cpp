// The port set-up library against the register trace: masks, refusals and the order
// and kind of each write (whole-register read-modify-write or CLR/SET word).
#include <functional>
#include <string>
#include <vector>

#include "library_bench.h"

namespace {

using test::Writes;

// The port number each operation takes as its first argument; 2 is the first value they refuse.
enum : uint8_t { kPortA = 0, kPortB = 1 };

class PortHal : public test::LibraryBench {
 protected:
  using Operation = std::function<bool(uint8_t, uint32_t)>;
  // These initialisers run after the LibraryBench constructor, so the image is already loaded and
  // bound when Op looks up each name. Op casts the symbol without checking it, so the signature
  // written here must match the exported function. Each returns true when it accepts the port and
  // mask, false when it refuses them.
  Operation DigitalOutputs = Op<bool(uint8_t, uint32_t)>("lib_PortSetup_ConfigureDigitalOutputs");
  Operation DigitalInputs = Op<bool(uint8_t, uint32_t)>("lib_PortSetup_ConfigureDigitalInputs");
  Operation AnalogInputs = Op<bool(uint8_t, uint32_t)>("lib_PortSetup_ConfigureAnalogInputs");
  Operation PullUps = Op<bool(uint8_t, uint32_t)>("lib_PortSetup_ConfigurePullUps");
  Operation PullDowns = Op<bool(uint8_t, uint32_t)>("lib_PortSetup_ConfigurePullDowns");
  Operation OpenDrain = Op<bool(uint8_t, uint32_t)>("lib_PortSetup_ConfigureOpenDrain");
  Operation ChangeNotification = Op<bool(uint8_t, uint32_t)>("lib_PortSetup_ConfigureChangeNotification");

  struct Named {
    const char* name;
    // Points at the fixture's own member, so an entry is good only as long as the fixture.
    Operation* op;
  };
  std::vector<Named> All() {
    return {{"DigitalOutputs", &DigitalOutputs}, {"DigitalInputs", &DigitalInputs}, {"AnalogInputs", &AnalogInputs},
            {"PullUps", &PullUps},               {"PullDowns", &PullDowns},         {"OpenDrain", &OpenDrain},
            {"ChangeNotification", &ChangeNotification}};
  }
};

// The access count includes reads, so a refusal has to come before the first register access, not
// just before the first write. Taking the count also clears the trace, which gives each call a
// fresh start.
TEST_F(PortHal, MasksOutsideThePortAndUnknownPortsAreRefusedWithNothingTouched) {
  struct Case {
    const char* what;
    std::function<bool()> call;
  };
  // One bad bit refuses the whole mask: 0x81 asks for bit 0 and bit 7, and the 7 is enough. The
  // limits also differ by operation: RA2 is refused as an analog input, yet the pull-ups accept it
  // in a later test.
  const Case cases[] = {
      {"RA5 as output", [&] { return DigitalOutputs(kPortA, 1u << 5); }},
      {"RA0 and RA7 as inputs", [&] { return DigitalInputs(kPortA, 0x81); }},
      {"RB4 as analog input", [&] { return AnalogInputs(kPortB, 1u << 4); }},
      {"RA2 as analog input", [&] { return AnalogInputs(kPortA, 1u << 2); }},
      {"bit 16 on port B", [&] { return PullUps(kPortB, 1u << 16); }},
      {"RA5 pull-down", [&] { return PullDowns(kPortA, 1u << 5); }},
      {"RA5 open drain", [&] { return OpenDrain(kPortA, 1u << 5); }},
      {"RA5 change notification", [&] { return ChangeNotification(kPortA, 1u << 5); }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(TakeAccessCount(), 0u) << c.what;
  }
  for (const Named& op : All()) {
    EXPECT_FALSE((*op.op)(2, 1u)) << op.name << " on port 2";
    EXPECT_EQ(TakeAccessCount(), 0u) << op.name << " on port 2";
  }
}

TEST_F(PortHal, EachOperationWritesItsRegistersInOrder) {
  struct Case {
    const char* what;
    std::function<bool()> call;
    Writes expected;
  };
  // Non-zero starting values show that neighbouring bits survive: CNPUB goes from 0x8000 to
  // 0x8001. Presets bypass the trace, so they do not appear among the first case's writes.
  Preset("TRISB", 0x0000);
  Preset("ANSELA", 0x3);
  Preset("TRISA", 0x1F);
  Preset("CNPUB", 0x8000);
  Preset("CNPDA", 0x1);
  Preset("ODCB", 0x1);
  Preset("CNCONA", 1u << 13);  // SIDL, to see it kept
  Preset("CNENA", 0x10);
  // The cases share one chip and build on each other, so their order matters. RB9 and RB10 leave
  // TRISB at 0x600, and RB12 then adds 0x1000 to make 0x1600. For outputs the bits are cleared
  // instead: with mask 0x9, ANSELA 0x3 becomes 0x2 and TRISA 0x1F becomes 0x16.
  const Case cases[] = {
      {"RB9 and RB10 as digital inputs", [&] { return DigitalInputs(kPortB, 0x600); },
       {{"ANSELBCLR", 0x600}, {"TRISBSET", 0x600}}},
      {"RB12 as analog input", [&] { return AnalogInputs(kPortB, 1u << 12); }, {{"TRISB", 0x1600}}},
      {"RA0 and RA3 as digital outputs", [&] { return DigitalOutputs(kPortA, 0x9); },
       {{"ANSELA", 0x2}, {"TRISA", 0x16}}},
      {"RB0 pull-up", [&] { return PullUps(kPortB, 0x1); }, {{"CNPUB", 0x8001}}},
      {"RA4 pull-down", [&] { return PullDowns(kPortA, 0x10); }, {{"CNPDA", 0x11}}},
      {"RB7 open drain", [&] { return OpenDrain(kPortB, 0x80); }, {{"ODCB", 0x81}}},
      {"RA1 change notification", [&] { return ChangeNotification(kPortA, 0x2); },
       {{"CNCONA", 0xA000}, {"CNENA", 0x12}}},
      {"RB5 change notification", [&] { return ChangeNotification(kPortB, 0x20); },
       {{"CNCONB", 0x8000}, {"CNENB", 0x20}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.call()) << c.what;
    // Only writes are compared, in order and by name, so a CLR or SET word is told apart from a
    // write to the whole register.
    EXPECT_EQ(TakeWrites(), c.expected) << c.what;
  }
}

TEST_F(PortHal, TheReadModifyWritesReadTheRegisterTheyWrite) {
  EXPECT_TRUE(PullUps(kPortA, 0x4));
  // Exactly one read and one other access: a second read of the register, or a touch of another
  // one, would fail here.
  ASSERT_EQ(chip.register_trace().size(), 2u);
  EXPECT_EQ(chip.register_trace()[0].kind, sim::AccessKind::kRead);
  EXPECT_STREQ(chip.register_trace()[0].name, "CNPUA");
}

TEST_F(PortHal, AnEmptyMaskIsAcceptedAndChangesNoPinsBits) {
  // CNCONA and CNCONB are left out because change notification sets their bit 15 even for an empty
  // mask.
  const char* const kRegisters[] = {"ANSELA", "TRISA", "CNPUA", "CNPDA", "ODCA", "CNENA",
                                    "ANSELB", "TRISB", "CNPUB", "CNPDB", "ODCB", "CNENB"};
  std::vector<uint32_t> before;
  for (const char* name : kRegisters) before.push_back(Reg(name));
  for (const Named& op : All()) {
    for (uint8_t port : {kPortA, kPortB}) EXPECT_TRUE((*op.op)(port, 0)) << op.name;
  }
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Reg(kRegisters[i]), before[i]) << kRegisters[i];
  EXPECT_EQ(Reg("CNCONA"), 0x8000u) << "change notification is still switched on";
}

TEST_F(PortHal, TheBoardsInputsAndOutputsReachThePins) {
  // The eye LEDs on RA3 and RA4, the buttons on RB9 and RB10.
  ASSERT_TRUE(DigitalOutputs(kPortA, 0x18));
  ASSERT_TRUE(DigitalInputs(kPortB, 0x600));
  // Mask 0x18 made both LED pins outputs; setting only latch bit 4 must raise RA4 and leave RA3
  // low.
  FirmwareWrite("LATASET", 0x10);
  EXPECT_TRUE(pins().Level(sim::pps::RA(4)));
  EXPECT_FALSE(pins().Level(sim::pps::RA(3)));
  pins().Drive(sim::pps::RB(10), true);
  // Of the two button bits only RB10 is driven high, so 0x600 masks down to 0x400.
  EXPECT_EQ(FirmwareRead("PORTB") & 0x600u, 0x400u);
}

}  // namespace
