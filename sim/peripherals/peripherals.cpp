/*
 * Builds the models in the order of their members, since later ones take references to earlier
 * ones: the ports and the pin select need the pins, and the serial, capture, compare and interrupt
 * units need the pin select. The capture and compare units are made in the constructor body, when
 * both timers exist.
 */
#include "sim/peripherals/peripherals.h"

namespace sim {

Peripherals::Peripherals(ChipContext context)
    : system_(context),
      pins_(context),
      ports_(context, pins_),
      pps_(context, pins_, system_),
      uart1_(context, pps_, kUart1),
      uart2_(context, pps_, kUart2),
      timer2_(context, kTimer2),
      timer3_(context, kTimer3),
      spi1_(context, pps_, kSpi1),
      spi2_(context, pps_, kSpi2),
      external_interrupts_(context, pps_) {
  for (int unit = 0; unit < 5; ++unit) {
    // Slot 0 holds unit 1.
    output_compares_[unit] = std::make_unique<OutputCompare>(context, pps_, timer2_, timer3_, kOutputCompares[unit]);
    input_captures_[unit] = std::make_unique<InputCapture>(context, pps_, timer2_, timer3_, kInputCaptures[unit]);
  }
}

Peripherals::~Peripherals() = default;

// The modules let go of their pins before the pin select and the ports settle them.
void Peripherals::Reset() {
  system_.Reset();
  uart1_.Reset();
  uart2_.Reset();
  timer2_.Reset();
  timer3_.Reset();
  for (auto& unit : output_compares_) unit->Reset();
  for (auto& unit : input_captures_) unit->Reset();
  spi1_.Reset();
  spi2_.Reset();
  external_interrupts_.Reset();
  pps_.Reset();
  ports_.Reset();
}

}  // namespace sim
