/*
 * Turns level changes on the five watched inputs into interrupt requests, comparing the new level
 * with the polarity bit INTCON holds at that moment.
 */
#include "sim/peripherals/external_interrupts.h"

namespace sim {

ExternalInterrupts::ExternalInterrupts(ChipContext context, Pps& pps)
    : context_(context), intcon_(context.bus.Find("INTCON")) {
  for (const Line& line : kLines) pps.WatchInput(line.input, [this, &line](bool level, Cycles) { OnInput(line, level); });
}

void ExternalInterrupts::OnInput(const Line& line, bool level) {
  const bool rising_edges = intcon_->Test(line.edge_bit);
  if (level == rising_edges) context_.interrupts.Raise(line.irq);
}

}  // namespace sim
