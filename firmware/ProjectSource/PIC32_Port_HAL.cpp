// Port set-up through the data-sheet registers of ports A and B.
#include "PIC32_Port_HAL.h"

#include "pic32/registers.h"

using pic32::Sfr;

namespace {

// Legal masks: the pins of each port, and those that can be analog inputs.
constexpr uint32_t A_pins = 0x001Fu;      // RA0-RA4
constexpr uint32_t B_pins = 0xFFFFu;      // RB0-RB15
constexpr uint32_t AnalogIn_A = 0x0003u;  // RA0, RA1
constexpr uint32_t AnalogIn_B = 0xF00Fu;  // RB0-RB3, RB12-RB15

// One port's legal masks and register handles, so that each set-up function is written once for
// both ports. Writing a value through a handle in a const row changes the hardware register, not
// the row.
struct PortRegisters {
  uint32_t pins;
  uint32_t analog_pins;
  Sfr ansel;
  Sfr anselclr;
  Sfr tris;
  Sfr trisset;
  Sfr cnpu;
  Sfr cnpd;
  Sfr odc;
  Sfr cncon;
  Sfr cnen;
};

constexpr PortRegisters kPortA{A_pins,       AnalogIn_A,   pic32::ANSELA, pic32::ANSELACLR,
                               pic32::TRISA, pic32::TRISASET, pic32::CNPUA, pic32::CNPDA,
                               pic32::ODCA,  pic32::CNCONA, pic32::CNENA};
constexpr PortRegisters kPortB{B_pins,       AnalogIn_B,   pic32::ANSELB, pic32::ANSELBCLR,
                               pic32::TRISB, pic32::TRISBSET, pic32::CNPUB, pic32::CNPDB,
                               pic32::ODCB,  pic32::CNCONB, pic32::CNENB};

// For example, 0x0021 on port A leaves 0x0020 outside 0x001F and is refused; an empty mask fits.
bool Fits(uint32_t mask, uint32_t legal) { return (mask & ~legal) == 0; }

// The registers of the port if the mask fits the port's legal set (port B is tested
// first), else null.
const PortRegisters* PortFor(PortSetup_Port_t Port, uint32_t Pins, bool analog) {
  // One illegal pin refuses the whole mask, so the callers return false before any register is
  // touched.
  if (Port == _Port_B && Fits(Pins, analog ? kPortB.analog_pins : kPortB.pins)) return &kPortB;
  if (Port == _Port_A && Fits(Pins, analog ? kPortA.analog_pins : kPortA.pins)) return &kPortA;
  return nullptr;
}

}  // namespace

bool PortSetup_ConfigureDigitalOutputs(PortSetup_Port_t Port, PortSetup_Pin_t Pins) {
  const PortRegisters* port = PortFor(Port, Pins, false);
  if (port == nullptr) return false;
  // Both registers are read, changed and written back: a 0 in ANSEL makes the pin digital, a 0 in
  // TRIS makes it an output.
  port->ansel &= ~static_cast<uint32_t>(Pins);
  port->tris &= ~static_cast<uint32_t>(Pins);
  return true;
}

bool PortSetup_ConfigureDigitalInputs(PortSetup_Port_t Port, PortSetup_Pin_t Pins) {
  const PortRegisters* port = PortFor(Port, Pins, false);
  if (port == nullptr) return false;
  // The clear and set aliases act only on the bits written as 1, so the other pins keep their
  // settings without a read.
  port->anselclr = Pins;
  port->trisset = Pins;
  return true;
}

bool PortSetup_ConfigureAnalogInputs(PortSetup_Port_t Port, PortSetup_Pin_t Pins) {
  // The narrower analog set applies here: RB4 (0x0010) is accepted as a digital pin but refused by
  // this call.
  const PortRegisters* port = PortFor(Port, Pins, true);
  if (port == nullptr) return false;
  port->tris |= Pins;
  return true;
}

bool PortSetup_ConfigurePullUps(PortSetup_Port_t Port, PortSetup_Pin_t Pins) {
  const PortRegisters* port = PortFor(Port, Pins, false);
  if (port == nullptr) return false;
  // Bits are only added, so pull-ups chosen by earlier calls stay on.
  port->cnpu |= Pins;
  return true;
}

bool PortSetup_ConfigurePullDowns(PortSetup_Port_t Port, PortSetup_Pin_t Pins) {
  const PortRegisters* port = PortFor(Port, Pins, false);
  if (port == nullptr) return false;
  port->cnpd |= Pins;
  return true;
}

bool PortSetup_ConfigureOpenDrain(PortSetup_Port_t Port, PortSetup_Pin_t Pins) {
  const PortRegisters* port = PortFor(Port, Pins, false);
  if (port == nullptr) return false;
  // Only the open-drain bit changes; the direction comes from PortSetup_ConfigureDigitalOutputs.
  port->odc |= Pins;
  return true;
}

bool PortSetup_ConfigureChangeNotification(PortSetup_Port_t Port, PortSetup_Pin_t Pins) {
  const PortRegisters* port = PortFor(Port, Pins, false);
  if (port == nullptr) return false;
  // ON enables change notification for the whole port, and CNEN then picks the pins. No interrupt
  // is enabled here.
  pic32::CNCONxbits_t{port->cncon.address()}.ON = 1;
  port->cnen |= Pins;
  return true;
}
