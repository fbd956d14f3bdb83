#include "sim/peripherals/peripherals.h"

namespace sim {

Peripherals::Peripherals(ChipContext context) : context_(context), system_(context) {}

Peripherals::~Peripherals() = default;

void Peripherals::Reset() { system_.Reset(); }

}  // namespace sim
