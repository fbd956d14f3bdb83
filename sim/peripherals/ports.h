// Ports A and B: ANSELx, TRISx, PORTx, LATx, ODCx, CNPUx, CNPDx, CNCONx, CNENx and
// CNSTATx, driving the pads (Pins) and reading them back.
//
// PORTx reads the digital value of each pin (0 while ANSEL = 1); a write to PORTx or to
// one of its CLR/SET/INV words writes LATx. LATx reads the latch, not the pin.
// Change notification: while CNCONx.ON = 1, a change of the digital value of a pin whose
// CNENx bit is set sets its CNSTATx bit; CNSTATx holds the changes since the last read
// of PORTx, which clears it. The CNA/CNB request is persistent: it is raised while
// CNCONx.ON = 1 and an enabled pin has its CNSTATx bit set, so a handler reads PORTx
// before it clears the flag. CNSTATx is read-only.
#pragma once

#include <array>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pins.h"

namespace sim {

class Ports {
 public:
  Ports(ChipContext context, Pins& pins);
  Ports(const Ports&) = delete;
  Ports& operator=(const Ports&) = delete;
  void Reset();

 private:
  struct PortRegisters {
    Register* ansel;
    Register* tris;
    Register* port;
    Register* lat;
    Register* odc;
    Register* cnpu;
    Register* cnpd;
    Register* cncon;
    Register* cnen;
    Register* cnstat;
  };

  void DefineRegisters(int port);
  void Apply(int port);
  uint32_t ReadPort(int port);
  void UpdateReadPath(int port);
  bool PeekPort(int port, uint32_t& value) const;
  void OnDigitalChange(Pin pin, bool digital);
  bool ChangeNoticePending(int port) const;
  void UpdateInterrupts();

  ChipContext context_;
  Pins& pins_;
  std::array<PortRegisters, kPortCount> regs_{};
};

}  // namespace sim
