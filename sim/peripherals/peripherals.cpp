#include "sim/peripherals/peripherals.h"

namespace sim {

Peripherals::Peripherals(ChipContext context)
    : context_(context),
      system_(context),
      pins_(context),
      ports_(context, pins_),
      pps_(context, pins_, system_),
      uart1_(context, pps_, kUart1),
      uart2_(context, pps_, kUart2) {}

Peripherals::~Peripherals() = default;

// The modules let go of their pins before the pin select and the ports settle them.
void Peripherals::Reset() {
  system_.Reset();
  uart1_.Reset();
  uart2_.Reset();
  pps_.Reset();
  ports_.Reset();
}

}  // namespace sim
