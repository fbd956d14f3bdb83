#include "sim/peripherals/system_control.h"

#include "sim/core/chip.h"

namespace sim {
namespace {
constexpr uint32_t kKey1 = 0xAA996655u;
constexpr uint32_t kKey2 = 0x556699AAu;
constexpr uint32_t kIolock = 1u << 13;
constexpr uint32_t kPmdlock = 1u << 12;
constexpr uint32_t kSwrst = 1u << 0;
constexpr uint32_t kRconSwr = 1u << 6;  // software reset flag
}  // namespace

SystemControl::SystemControl(ChipContext context) : context_(context) {
  context_.bus.Define("SYSKEY", {.written = [this](uint32_t, uint32_t value) {
                                   if (value == kKey1) {
                                     unlock_ = Unlock::kFirstKey;
                                   } else if (value == kKey2 && unlock_ == Unlock::kFirstKey) {
                                     unlock_ = Unlock::kUnlocked;
                                   } else {
                                     unlock_ = Unlock::kLocked;
                                   }
                                 }});
  cfgcon_ = &context_.bus.Define(
      "CFGCON", {.write_mask = kIolock | kPmdlock | 0x9u,
                 .reset_mask = 0x300Bu,
                 .written = [this](uint32_t old_value, uint32_t new_value) {
                   // The lock bits change only after the unlock sequence.
                   if (unlock_ != Unlock::kUnlocked) {
                     cfgcon_->set_value((new_value & ~(kIolock | kPmdlock)) | (old_value & (kIolock | kPmdlock)));
                   }
                 }});
  rswrst_ = &context_.bus.Define(
      "RSWRST", {.write_mask = kSwrst,
                 .reset_mask = kSwrst,
                 .read =
                     [this](uint32_t stored) {
                       // The reset happens on the read that follows an armed SWRST.
                       if (software_reset_armed_) {
                         rcon_->SetBits(kRconSwr);
                         context_.chip.Reset("software reset (RSWRST)");
                       }
                       return stored;
                     },
                 .written =
                     [this](uint32_t, uint32_t new_value) {
                       software_reset_armed_ = (new_value & kSwrst) != 0 && unlock_ == Unlock::kUnlocked;
                     }});
  rcon_ = &context_.bus.Define("RCON");
  context_.bus.Define("DEVID", {.write_mask = 0});
  context_.bus.Define("OSCCON", {.write_mask = 0});
  context_.bus.Define("WDTCON", {.write_mask = 0x807Fu, .reset_mask = 0x807Fu});
}

void SystemControl::Reset() {
  unlock_ = Unlock::kLocked;
  software_reset_armed_ = false;
}

}  // namespace sim
