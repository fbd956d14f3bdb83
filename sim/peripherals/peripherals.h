// Every peripheral model of the chip, built on one ChipContext.
#pragma once

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/system_control.h"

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

 private:
  ChipContext context_;
  SystemControl system_;
};

}  // namespace sim
