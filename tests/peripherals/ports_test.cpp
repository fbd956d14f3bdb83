// Ports A and B and the pads: level resolution, PORT/LAT, ANSEL, change notification,
// board-side watchers.
#include <string>
#include <vector>

#include "bare_chip.h"

namespace {

using namespace pic32;
using sim::PinSource;
using test::RA;
using test::RB;
using sim::Cycles;

TEST(PinName, PrintsAndParsesThePackagePins) {
  EXPECT_EQ(RB(7).Name(), "RB7");
  EXPECT_EQ(RA(4).Name(), "RA4");
  EXPECT_EQ(sim::Pin::Parse("RB15"), RB(15));
  EXPECT_EQ(sim::Pin::Parse("RA0"), RA(0));
  for (const char* bad : {"RA5", "RB16", "RC1", "RB07", "RB", "rb7", "RB7x"}) {
    EXPECT_FALSE(sim::Pin::Parse(bad).has_value()) << bad;
  }
}

class Ports : public test::BareChip {};

// One digital-only pin (RB5, no ANSEL bit) under every driver combination. Each case
// starts with the pin floating at the other level than the one expected (but for the
// floating cases), so the level proves that its source drove it.
TEST_F(Ports, PinLevelFollowsTheFirstDriverThatApplies) {
  struct Case {
    const char* name;
    bool output;
    bool lat;
    bool open_drain;
    bool pull_up;
    bool pull_down;
    int device;  // -1: the board leaves the pin alone
    bool level;
    PinSource source;
    bool floating_before = !level;
  };
  const Case cases[] = {
      {"output high", true, true, false, false, false, -1, true, PinSource::kPort},
      {"output low beats a device driving high", true, false, false, false, false, 1, false, PinSource::kPort},
      {"input follows the device", false, true, false, false, false, 0, false, PinSource::kExternal},
      {"device beats the pull-up", false, false, false, true, false, 0, false, PinSource::kExternal},
      {"pull-down", false, false, false, false, true, -1, false, PinSource::kPullDown},
      {"pull-up", false, false, false, true, false, -1, true, PinSource::kPullUp},
      {"open drain 1 is high impedance: pull-down wins", true, true, true, false, true, -1, false, PinSource::kPullDown},
      {"open drain 1 with a device low", true, true, true, false, false, 0, false, PinSource::kExternal},
      {"open drain 0 beats a device high", true, false, true, false, false, 1, false, PinSource::kPort},
      {"open drain 1 floats", true, true, true, false, false, -1, true, PinSource::kFloating, true},
      {"nothing: keeps the last level 1", false, false, false, false, false, -1, true, PinSource::kFloating, true},
      {"nothing: keeps the last level 0", false, false, false, false, false, -1, false, PinSource::kFloating, false},
  };
  const sim::Pin pin = RB(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRISB = 0xFFFF;
    LATB = 0;
    ODCB = 0;
    CNPUB = 0;
    CNPDB = 0;
    pins().Drive(pin, c.floating_before);
    pins().Release(pin);
    ASSERT_EQ(pins().Level(pin), c.floating_before);

    if (c.device >= 0) pins().Drive(pin, c.device == 1);
    ODCB = c.open_drain ? pin.mask() : 0;
    CNPUB = c.pull_up ? pin.mask() : 0;
    CNPDB = c.pull_down ? pin.mask() : 0;
    LATB = c.lat ? pin.mask() : 0;
    TRISB = c.output ? ~pin.mask() & 0xFFFF : 0xFFFF;

    EXPECT_EQ(pins().Level(pin), c.level);
    EXPECT_EQ(pins().Source(pin), c.source);
    EXPECT_EQ(PORTBbits.RB5.Read(), c.level ? 1u : 0u);
    pins().Release(pin);
  }
}

TEST_F(Ports, AnalogPinReadsZeroButKeepsItsLevel) {
  EXPECT_EQ(ANSELA, 0x0003u);
  EXPECT_EQ(ANSELB, 0xE00Fu);
  pins().Drive(RB(2), true);
  pins().Drive(RA(0), true);
  EXPECT_TRUE(pins().Level(RB(2)));
  EXPECT_EQ(PORTBbits.RB2.Read(), 0u);
  EXPECT_EQ(PORTAbits.RA0.Read(), 0u);
  ANSELBCLR = ANSELBbits.ANSB2.mask();
  ANSELACLR = ANSELAbits.ANSA0.mask();
  EXPECT_EQ(PORTBbits.RB2.Read(), 1u);
  EXPECT_EQ(PORTAbits.RA0.Read(), 1u);
  // Bits without an ANSEL field stay digital.
  ANSELB = 0xFFFF;
  EXPECT_EQ(ANSELB, 0xE00Fu);
}

TEST_F(Ports, WritesToPortGoToTheLatchAndLatReadsTheLatch) {
  TRISB = 0xFF0F;  // RB4-RB7 outputs
  PORTB = 0x0090;
  EXPECT_EQ(LATB, 0x0090u);
  EXPECT_TRUE(pins().Level(RB(7)));
  EXPECT_TRUE(pins().Level(RB(4)));
  PORTBINV = 0x00F0;
  EXPECT_EQ(LATB, 0x0060u);
  PORTBSET = 0x0001;  // an input: the latch takes it, the pin does not
  EXPECT_EQ(LATB, 0x0061u);
  EXPECT_EQ(PORTB & 0x00F0u, 0x0060u);
  // LAT reads the latch even where the pin is held at the other level.
  pins().Drive(RB(0), false);
  EXPECT_EQ(LATB & 1u, 1u);
  EXPECT_EQ(PORTB & 1u, 0u);
  // Port A has five pins.
  TRISA = 0;
  LATA = 0xFFFF;
  EXPECT_EQ(LATA, 0x001Fu);
  EXPECT_EQ(PORTA, 0x001Cu);  // RA0 and RA1 are analog after reset
}

TEST_F(Ports, ChangeNotificationFlagsEnabledPinsUntilPortIsRead) {
  struct Case {
    const char* name;
    bool on;
    bool enabled;
    bool flagged;
  };
  for (const Case& c : {Case{"on and enabled", true, true, true}, Case{"pin not enabled", true, false, false},
                        Case{"module off", false, true, false}}) {
    SCOPED_TRACE(c.name);
    CNCONB = c.on ? CNCONBbits.ON.mask() : 0;
    CNENB = c.enabled ? RB(9).mask() : 0;
    (void)PORTB.Read();
    IFS1CLR = IFS1bits.CNBIF.mask();
    pins().Drive(RB(9), true);
    pins().Drive(RB(10), true);  // never enabled
    EXPECT_EQ(CNSTATB, c.flagged ? RB(9).mask() : 0u);
    EXPECT_EQ(IFS1bits.CNBIF.Read(), c.flagged ? 1u : 0u);
    pins().Release(RB(9));
    pins().Release(RB(10));
    pins().Drive(RB(9), false);
    pins().Drive(RB(10), false);
  }

  // The request holds while a change is unread: clearing the flag first does not stick.
  CNCONB = CNCONBbits.ON.mask();
  CNENB = RB(9).mask();
  pins().Drive(RB(9), true);
  IFS1CLR = IFS1bits.CNBIF.mask();
  EXPECT_EQ(IFS1bits.CNBIF.Read(), 1u);
  EXPECT_EQ(PORTBbits.RB9.Read(), 1u);  // reading PORTB clears CNSTATB
  EXPECT_EQ(CNSTATB, 0u);
  IFS1CLR = IFS1bits.CNBIF.mask();
  EXPECT_EQ(IFS1bits.CNBIF.Read(), 0u);
  // A pulse between two reads is a change, even though the level is back.
  pins().Drive(RB(9), false);
  pins().Drive(RB(9), true);
  EXPECT_EQ(CNSTATB, RB(9).mask());
  EXPECT_EQ(IFS1bits.CNAIF.Read(), 0u);
}

TEST_F(Ports, WatchersSeeEveryChangeWithItsTime) {
  std::vector<std::string> all;
  pins().WatchAll([&](sim::Pin pin, bool level, Cycles time) {
    all.push_back(pin.Name() + "=" + (level ? "1" : "0") + "@" + std::to_string(time));
  });
  test::EdgeRecorder rb4(pins(), RB(4));

  // Board wiring: RB3 looped back into RB4.
  pins().Watch(RB(3), [this](bool level, Cycles) { pins().Drive(RB(4), level); });
  TRISBCLR = RB(3).mask();
  const Cycles t1 = chip.now();
  LATBSET = RB(3).mask();
  const Cycles t2 = chip.now();
  EXPECT_EQ(PORTBbits.RB4.Read(), 1u);
  Wait(100);
  LATBCLR = RB(3).mask();
  const Cycles t3 = chip.now();

  EXPECT_EQ(rb4.edges, (std::vector<test::Edge>{{t2, true}, {t3, false}}));
  EXPECT_EQ(all, (std::vector<std::string>{"RB3=1@" + std::to_string(t2), "RB4=1@" + std::to_string(t2),
                                           "RB3=0@" + std::to_string(t3), "RB4=0@" + std::to_string(t3)}));
  EXPECT_LT(t1, t2);  // the change happens at the write, not before
}

// A watcher that changes a pin again has that newer change delivered at once; the older
// change is then not delivered to the watchers still waiting for it, whether the pin
// changed alone or with others in the same resolution.
TEST_F(Ports, AWatcherThatChangesAPinAgainEndsTheDeliveryOfItsOlderChange) {
  std::vector<std::string> seen;
  auto note = [&seen](sim::Pin pin, const char* who, bool level) {
    seen.push_back(pin.Name() + " " + who + (level ? "=1" : "=0"));
  };

  // A device that answers a rising RB5 by pulling it low again.
  pins().Watch(RB(5), [&](bool level, Cycles) {
    note(RB(5), "first", level);
    if (level) pins().Drive(RB(5), false);
  });
  pins().Watch(RB(5), [&](bool level, Cycles) { note(RB(5), "second", level); });
  pins().Drive(RB(5), true);
  EXPECT_EQ(seen, (std::vector<std::string>{"RB5 first=1", "RB5 first=0", "RB5 second=0"}));

  // RB4 and RB6 float low and rise together with their pull-ups; RB4's watcher then
  // drives RB6 low, before RB6's rise was delivered.
  seen.clear();
  pins().Watch(RB(4), [&](bool level, Cycles) {
    note(RB(4), "watcher", level);
    pins().Drive(RB(6), false);
  });
  pins().Watch(RB(6), [&](bool level, Cycles) { note(RB(6), "watcher", level); });
  CNPUBSET = RB(4).mask() | RB(6).mask();
  EXPECT_EQ(seen, (std::vector<std::string>{"RB4 watcher=1", "RB6 watcher=0"}));
  EXPECT_TRUE(pins().Level(RB(4)));
  EXPECT_FALSE(pins().Level(RB(6)));
}

TEST_F(Ports, UnwatchInsideTheWatcherStopsFurtherCalls) {
  int calls = 0;
  sim::Pins::WatchId id = 0;
  id = pins().Watch(RB(8), [&](bool, Cycles) {
    ++calls;
    pins().Unwatch(id);
  });
  pins().Drive(RB(8), true);
  pins().Drive(RB(8), false);
  EXPECT_EQ(calls, 1);
}

}  // namespace
