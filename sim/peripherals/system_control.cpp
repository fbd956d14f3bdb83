/*
 * Defines the system registers on the bus and ties their handlers to one unlock state. Writes to
 * SYSKEY move unlock_, and the CFGCON lock bits and the arming of RSWRST look at it at the moment
 * of their own write. A software reset therefore takes the two keys, a write that sets SWRST, then
 * a read of RSWRST. Reset() relocks and disarms but leaves the register values alone.
 */
#include "sim/peripherals/system_control.h"

namespace sim {
namespace {
constexpr uint32_t kKey1 = 0xAA996655u;
constexpr uint32_t kKey2 = 0x556699AAu;
constexpr uint32_t kIolock = pic32::fields::CFGCON::IOLOCK::kMask;
constexpr uint32_t kPmdlock = pic32::fields::CFGCON::PMDLOCK::kMask;
constexpr uint32_t kSwrst = pic32::fields::RSWRST::SWRST::kMask;
}  // namespace

SystemControl::SystemControl(ChipContext context) : context_(context) {
  context_.bus.Define("SYSKEY", {.written = [this](uint32_t, uint32_t value) {
                                   // The first key is accepted in every state, so writing it while
                                   // unlocked locks again until the second key follows. The second
                                   // key counts only directly after the first; a repeated second
                                   // key or some other value locks. Accesses to other registers
                                   // between the keys do not disturb the sequence.
                                   if (value == kKey1) {
                                     unlock_ = Unlock::kFirstKey;
                                   } else if (value == kKey2 && unlock_ == Unlock::kFirstKey) {
                                     unlock_ = Unlock::kUnlocked;
                                   } else {
                                     unlock_ = Unlock::kLocked;
                                   }
                                 }});
  cfgcon_ = &context_.bus.Define(
      "CFGCON", {.write_mask = kIolock | kPmdlock | pic32::fields::CFGCON::JTAGEN::kMask | pic32::fields::CFGCON::TDOEN::kMask,
                 .reset_mask = pic32::fields::CFGCON::kImplemented | 0x2u,  // bit 1 reads 1
                 // The lock bits change only after the unlock sequence.
                 .lock_bits = kIolock | kPmdlock,
                 .locked = [this](uint32_t, uint32_t) { return unlock_ != Unlock::kUnlocked; }});
  rswrst_ = &context_.bus.Define(
      "RSWRST", {.write_mask = kSwrst,
                 .reset_mask = kSwrst,
                 .read =
                     [this](uint32_t stored) {
                       // The reset happens on the read that follows an armed SWRST.
                       if (software_reset_armed_) {
                         // The cause must be in RCON before the processor reset is requested.
                         rcon_->SetBits(pic32::fields::RCON::SWR::kMask);
                         context_.reset_processor("software reset (RSWRST)");
                       }
                       return stored;
                     },
                 .written =
                     [this](uint32_t, uint32_t new_value) {
                       // Armed by the unlock state at the write only: locking afterwards does not
                       // disarm, while a later write with SWRST at 0 or without the unlock does.
                       software_reset_armed_ = (new_value & kSwrst) != 0 && unlock_ == Unlock::kUnlocked;
                     }});
  rcon_ = &context_.bus.Define("RCON");
  context_.bus.Define("DEVID", {.write_mask = 0});
  context_.bus.Define("OSCCON", {.write_mask = 0});
  context_.bus.Define("WDTCON", {.write_mask = pic32::fields::WDTCON::kImplemented,
                                 .reset_mask = pic32::fields::WDTCON::kImplemented});
}

void SystemControl::Reset() {
  unlock_ = Unlock::kLocked;
  software_reset_armed_ = false;
}

}  // namespace sim
