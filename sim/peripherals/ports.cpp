/*
 * Turns the registers of ports A and B into pad settings for Pins, and digital pin changes back
 * into PORTx reads and change notices. A write to a pad register ends in Apply, which hands the
 * port's settings to Pins. A pin change comes back through OnDigitalChange, which records it in
 * CNSTATx and raises the port's request. PORTx has two read paths, chosen by whether CNSTATx is
 * zero, so code that changes CNSTATx must call UpdateReadPath afterwards.
 */
#include "sim/peripherals/ports.h"

namespace sim {
namespace {

constexpr uint32_t kCnconOn = pic32::fields::CNCONx::ON::kMask;
constexpr uint32_t kCnconSidl = pic32::fields::CNCONx::SIDL::kMask;

struct PortRegisterNames {
  const char* ansel;
  const char* tris;
  const char* port;
  const char* lat;
  const char* odc;
  const char* cnpu;
  const char* cnpd;
  const char* cncon;
  const char* cnen;
  const char* cnstat;
  uint32_t analog_pins;  // pins with an ANSEL bit
  pic32::Irq change_irq;
};

// Indexed by Port, so the rows must keep the order of that enum. The analog masks give ANSEL bits
// to RA0 and RA1 (0x0003) and to RB0-RB3 and RB13-RB15 (0xE00F).
constexpr PortRegisterNames kNames[kPortCount] = {
    {"ANSELA", "TRISA", "PORTA", "LATA", "ODCA", "CNPUA", "CNPDA", "CNCONA", "CNENA", "CNSTATA", 0x0003u, pic32::Irq::CNA},
    {"ANSELB", "TRISB", "PORTB", "LATB", "ODCB", "CNPUB", "CNPDB", "CNCONB", "CNENB", "CNSTATB", 0xE00Fu, pic32::Irq::CNB},
};

}  // namespace

// Both ports' registers are defined before the listener is added and before the first Apply,
// because OnDigitalChange and Apply follow the pointers in regs_, which start out null.
Ports::Ports(ChipContext context, Pins& pins) : context_(context), pins_(pins) {
  for (int port = 0; port < kPortCount; ++port) {
    DefineRegisters(port);
    context_.interrupts.SetCondition(kNames[port].change_irq, [this, port] { return ChangeNoticePending(port); });
  }
  pins_.AddDigitalListener([this](Pin pin, bool digital) { OnDigitalChange(pin, digital); });
  for (int port = 0; port < kPortCount; ++port) {
    Apply(port);
    UpdateReadPath(port);
  }
}

void Ports::DefineRegisters(int port) {
  const PortRegisterNames& n = kNames[port];
  const uint32_t pins = kPortPins[port];
  Bus& bus = context_.bus;
  PortRegisters& r = regs_[port];
  auto apply = [this, port](uint32_t, uint32_t) { Apply(port); };
  r.ansel = &bus.Define(n.ansel, {.write_mask = n.analog_pins, .reset_mask = n.analog_pins, .written = apply});
  r.tris = &bus.Define(n.tris, {.write_mask = pins, .reset_mask = pins, .written = apply});
  // PORTx keeps a copy of LATx so that its CLR/SET/INV words work on the latch.
  r.port = &bus.Define(n.port, {.write_mask = pins,
                                .reset_mask = pins,
                                .read = [this, port](uint32_t) { return ReadPort(port); },
                                .peek = [this, port](uint32_t, uint32_t& value) { return PeekPort(port, value); },
                                .written =
                                    [this, port](uint32_t, uint32_t value) {
                                      // The latch must be updated before Apply, which takes the
                                      // output level from LATx and does not look at the PORTx
                                      // copy.
                                      regs_[port].lat->set_value(value);
                                      Apply(port);
                                    }});
  r.lat = &bus.Define(n.lat, {.write_mask = pins,
                              .reset_mask = pins,
                              .written =
                                  [this, port](uint32_t, uint32_t value) {
                                    regs_[port].port->set_value(value);
                                    Apply(port);
                                  }});
  r.odc = &bus.Define(n.odc, {.write_mask = pins, .reset_mask = pins, .written = apply});
  r.cnpu = &bus.Define(n.cnpu, {.write_mask = pins, .reset_mask = pins, .written = apply});
  r.cnpd = &bus.Define(n.cnpd, {.write_mask = pins, .reset_mask = pins, .written = apply});
  // Setting ON or a CNENx bit can make a change that CNSTATx already holds count as pending, so
  // both registers check the requests again after a write.
  auto update = [this](uint32_t, uint32_t) { UpdateInterrupts(); };
  r.cncon = &bus.Define(n.cncon, {.write_mask = kCnconOn | kCnconSidl, .reset_mask = kCnconOn | kCnconSidl, .written = update});
  r.cnen = &bus.Define(n.cnen, {.write_mask = pins, .reset_mask = pins, .written = update});
  // The write mask of 0 keeps software out: OnDigitalChange sets the bits and ReadPort clears
  // them.
  r.cnstat = &bus.Define(n.cnstat, {.write_mask = 0, .reset_mask = pins});
}

// Needs the bus to have reset the registers first: the pad settings and the PORTx read source are
// derived from their values and are worked out again here.
void Ports::Reset() {
  for (int port = 0; port < kPortCount; ++port) {
    Apply(port);
    UpdateReadPath(port);
  }
}

// While CNSTATx is clear a read of PORTx only gives the pins' digital word: the bus reads
// it straight from the pins (the firmware's idle loops read PORTB at every turn).
void Ports::UpdateReadPath(int port) {
  const PortRegisters& r = regs_[port];
  // With a change recorded the source is null, so the next read goes through ReadPort, which
  // clears CNSTATx.
  r.port->set_read_source(r.cnstat->value() == 0 ? pins_.DigitalWordSource(static_cast<Port>(port)) : nullptr);
}

void Ports::Apply(int port) {
  const PortRegisters& r = regs_[port];
  pins_.SetPortDriver(static_cast<Port>(port), {.tris = r.tris->value(),
                                                .lat = r.lat->value(),
                                                .odc = r.odc->value(),
                                                .pull_up = r.cnpu->value(),
                                                .pull_down = r.cnpd->value(),
                                                .analog = r.ansel->value()});
}

// Clears the whole of CNSTATx, including bits whose CNENx bit has since been cleared, then
// restores the direct path. The result comes from the pins, since the PORTx register itself only
// mirrors the latch.
uint32_t Ports::ReadPort(int port) {
  Register& cnstat = *regs_[port].cnstat;
  if (cnstat.value() != 0) {
    cnstat.set_value(0);
    UpdateReadPath(port);
  }
  return pins_.DigitalWord(static_cast<Port>(port));
}

// A change is recorded only if ON and the pin's CNENx bit are set at that moment; enabling a pin
// later does not bring back earlier changes. A change on RB7 sets bit 0x0080, and a second one
// before PORTB is read leaves it set.
void Ports::OnDigitalChange(Pin pin, bool) {
  const PortRegisters& r = regs_[static_cast<int>(pin.port)];
  if (!r.cncon->Test(kCnconOn) || !r.cnen->Test(pin.mask())) return;
  r.cnstat->SetBits(pin.mask());
  UpdateReadPath(static_cast<int>(pin.port));
  UpdateInterrupts();
}

// A read that would clear CNSTAT changes what the chip does next.
bool Ports::PeekPort(int port, uint32_t& value) const {
  if (regs_[port].cnstat->value() != 0) return false;
  value = pins_.DigitalWord(static_cast<Port>(port));
  return true;
}

// CNSTATx = 0x0081 is pending with CNENx = 0x0080, but not with CNENx = 0x0002.
bool Ports::ChangeNoticePending(int port) const {
  const PortRegisters& r = regs_[port];
  return r.cncon->Test(kCnconOn) && (r.cnstat->value() & r.cnen->value()) != 0;
}

// Only raises requests; nothing here withdraws one when its condition ends.
void Ports::UpdateInterrupts() {
  for (int port = 0; port < kPortCount; ++port) {
    if (ChangeNoticePending(port)) context_.interrupts.Raise(kNames[port].change_irq);
  }
}

}  // namespace sim
