// A host bus that models only the CPU's interrupt mask, for framework code linked
// straight into a test or benchmark: any register access is a fault.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "pic32/host_bus.h"

namespace fwtest {

class InterruptMaskBus final : public pic32::host::Bus {
 public:
  InterruptMaskBus() { pic32_host_bus = this; }
  ~InterruptMaskBus() { pic32_host_bus = nullptr; }
  InterruptMaskBus(const InterruptMaskBus&) = delete;
  InterruptMaskBus& operator=(const InterruptMaskBus&) = delete;

  uint32_t Read(uint32_t) override { std::abort(); }
  void Write(uint32_t, uint32_t) override { std::abort(); }
  uint32_t DisableInterrupts() override {
    ++disables;
    const uint32_t previous = enabled ? 1u : 0u;
    enabled = false;
    return previous;
  }
  void RestoreInterrupts(uint32_t status) override {
    ++restores;
    enabled = (status & 1u) != 0;
  }
  void EnableInterrupts() override { enabled = true; }
  uint32_t ReadCp0(pic32::host::Cp0) override { return 0; }
  void WriteCp0(pic32::host::Cp0, uint32_t) override {}
  void Nop() override {}

  bool enabled = true;
  int disables = 0;
  int restores = 0;
};

}  // namespace fwtest
