// Every peripheral model of the chip, built on one ChipContext.
#pragma once

#include <array>
#include <memory>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/external_interrupts.h"
#include "sim/peripherals/input_capture.h"
#include "sim/peripherals/output_compare.h"
#include "sim/peripherals/pins.h"
#include "sim/peripherals/ports.h"
#include "sim/peripherals/pps.h"
#include "sim/peripherals/spi.h"
#include "sim/peripherals/system_control.h"
#include "sim/peripherals/timer.h"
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
  Timer& timer2() { return timer2_; }
  Timer& timer3() { return timer3_; }
  // Output compare units 1 to 5.
  OutputCompare& output_compare(int unit) { return *output_compares_.at(unit - 1); }
  // Input capture units 1 to 5.
  InputCapture& input_capture(int unit) { return *input_captures_.at(unit - 1); }
  Spi& spi1() { return spi1_; }
  Spi& spi2() { return spi2_; }
  ExternalInterrupts& external_interrupts() { return external_interrupts_; }

 private:
  SystemControl system_;
  Pins pins_;
  Ports ports_;
  Pps pps_;
  Uart uart1_;
  Uart uart2_;
  Timer timer2_;
  Timer timer3_;
  std::array<std::unique_ptr<OutputCompare>, 5> output_compares_;
  std::array<std::unique_ptr<InputCapture>, 5> input_captures_;
  Spi spi1_;
  Spi spi2_;
  ExternalInterrupts external_interrupts_;
};

}  // namespace sim
