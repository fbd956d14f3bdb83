// External interrupts 1 and 4: edges of the selected pin set the flags per INTxEP.
#include "bare_chip.h"

namespace {

using namespace pic32;
using test::RA;
using test::RB;

class ExternalInterruptModel : public test::BareChip {
 protected:
  // Interrupt numbers double as bit positions in IFS0, so both must stay below 32: 1u << 8 gives
  // 0x100 and 1u << 23 gives 0x800000.
  static constexpr int kInt1Irq = 8;
  static constexpr int kInt4Irq = 23;
};

TEST_F(ExternalInterruptModel, EdgesOfTheSelectedPinSetTheFlagOfTheirPolarity) {
  struct Case {
    const char* name;
    Sfr select;
    uint32_t code;
    sim::Pin pin;
    uint32_t rising_bit;  // INTxEP
    int irq;
  };
  const Case cases[] = {
      {"INT4 on RB3", INT4R, 1, RB(3), INTCONbits.INT4EP.mask(), kInt4Irq},
      {"INT4 on RB15", INT4R, 3, RB(15), INTCONbits.INT4EP.mask(), kInt4Irq},
      {"INT1 on RB10", INT1R, 3, RB(10), INTCONbits.INT1EP.mask(), kInt1Irq},
      {"INT1 on RA3", INT1R, 0, RA(3), INTCONbits.INT1EP.mask(), kInt1Irq},
  };
  // RB3 and RB15 are analog after reset and would read 0 at any level, so no edge would reach
  // INT4.
  ANSELB = 0;
  for (const Case& c : cases) {
    c.select.Write(c.code);
    pins().Drive(c.pin, false);
    for (bool rising : {true, false}) {
      rising ? (INTCONSET = c.rising_bit) : (INTCONCLR = c.rising_bit);
      // Clearing after the pin select and polarity writes drops flags left by the previous pass,
      // which would fail the first check and the whole-register comparison.
      IFS0 = 0;
      pins().Drive(c.pin, !rising);  // the other edge first: no flag
      EXPECT_FALSE(Flag(c.irq)) << c.name << (rising ? " rising" : " falling");
      pins().Drive(c.pin, rising);
      EXPECT_TRUE(Flag(c.irq)) << c.name << (rising ? " rising" : " falling");
      EXPECT_EQ(IFS0.Read(), 1u << c.irq) << c.name << ": no other flag";
      pins().Drive(c.pin, !rising);
    }
    pins().Release(c.pin);
  }
}

TEST_F(ExternalInterruptModel, AnotherPinOrAnAnalogPinGivesNoEdge) {
  INTCONSET = INTCONbits.INT4EP.mask();
  INT4R = 0;  // RA0, analog after reset
  pins().Drive(RA(0), false);
  pins().Drive(RA(0), true);
  EXPECT_FALSE(Flag(kInt4Irq)) << "RA0 is still analog";
  pins().Drive(RB(3), false);
  pins().Drive(RB(3), true);
  EXPECT_FALSE(Flag(kInt4Irq)) << "RB3 is not selected";
  // RA0 goes low while still analog; left high, it would already read 1 once its digital buffer is
  // on, and the last drive would be no edge.
  pins().Drive(RA(0), false);
  ANSELACLR = 1u;
  pins().Drive(RA(0), true);
  EXPECT_TRUE(Flag(kInt4Irq));
}

}  // namespace
