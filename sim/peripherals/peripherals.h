// Every peripheral model of the chip, built on one ChipContext.
#pragma once

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pins.h"
#include "sim/peripherals/ports.h"
#include "sim/peripherals/pps.h"
#include "sim/peripherals/system_control.h"
#include "sim/peripherals/uart.h"

namespace sim {

class Peripherals {
 public:
  explicit Peripherals(ChipContext context);
  ~Peripherals();
  Peripherals(const Peripherals&) = delete;
  Peripherals& operator=(const Peripherals&) = delete;

  // After the bus has put every register back to its reset value.
  void Reset();

  SystemControl& system() { return system_; }
  // The pads: board devices drive and watch pins here.
  Pins& pins() { return pins_; }
  Ports& ports() { return ports_; }
  // Peripheral models route their inputs and outputs here.
  Pps& pps() { return pps_; }
  Uart& uart1() { return uart1_; }
  Uart& uart2() { return uart2_; }

 private:
  ChipContext context_;
  SystemControl system_;
  Pins pins_;
  Ports ports_;
  Pps pps_;
  Uart uart1_;
  Uart uart2_;
};

}  // namespace sim
