// System registers: the SYSKEY unlock, the software reset (RSWRST), the PPS lock
// (CFGCON.IOLOCK), the device ID, the oscillator status and the reset cause.
#pragma once

#include "sim/peripherals/chip_context.h"

namespace sim {

class SystemControl {
 public:
  explicit SystemControl(ChipContext context);
  void Reset();

  // Peripheral pin select registers take writes only while IOLOCK is 0.
  bool pps_locked() const { return cfgcon_->Test(pic32::fields::CFGCON::IOLOCK::kMask); }

 private:
  enum class Unlock { kLocked, kFirstKey, kUnlocked };

  ChipContext context_;
  Register* cfgcon_;
  Register* rswrst_;
  Register* rcon_;
  Unlock unlock_ = Unlock::kLocked;
  bool software_reset_armed_ = false;
};

}  // namespace sim
