// External interrupts INT0 to INT4: an edge of the selected input sets INTxIF.
//
// The polarity is INTCON.INTxEP (1 = rising, 0 = falling); the input is the digital
// value of the pin that INTxR selects through PPS (INT0 is fixed on RB7), so a pin left
// analog (ANSEL = 1) reads 0 and gives no edges. The flag is set whatever IECx says.
// This model declares no registers of its own: INTCON belongs to the interrupt
// controller, INTxR to the pin select. Moving INTxR to a pin of another level counts
// as an edge, as the input does change; changing INTxEP does not.
#pragma once

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pps.h"

namespace sim {

class ExternalInterrupts {
 public:
  struct Line {
    InputFunction input;
    uint32_t edge_bit;  // INTxEP in INTCON
    pic32::Irq irq;
  };
  static constexpr Line kLines[5] = {
      {InputFunction::kINT0, pic32::fields::INTCON::INT0EP::kMask, pic32::Irq::INT0},
      {InputFunction::kINT1, pic32::fields::INTCON::INT1EP::kMask, pic32::Irq::INT1},
      {InputFunction::kINT2, pic32::fields::INTCON::INT2EP::kMask, pic32::Irq::INT2},
      {InputFunction::kINT3, pic32::fields::INTCON::INT3EP::kMask, pic32::Irq::INT3},
      {InputFunction::kINT4, pic32::fields::INTCON::INT4EP::kMask, pic32::Irq::INT4},
  };

  ExternalInterrupts(ChipContext context, Pps& pps);
  ExternalInterrupts(const ExternalInterrupts&) = delete;
  ExternalInterrupts& operator=(const ExternalInterrupts&) = delete;
  void Reset() {}

 private:
  void OnInput(const Line& line, bool level);

  ChipContext context_;
  Register* intcon_;
};

}  // namespace sim
