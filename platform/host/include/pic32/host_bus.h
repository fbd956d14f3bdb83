// The contract between a firmware image built for the host and the chip model that
// runs it: every register access and CPU operation of the image is a call on the Bus
// that the simulator installs in `pic32_host_bus` before the image runs.
#pragma once

#include <stdint.h>

namespace pic32::host {

enum class Cp0 : uint8_t { kCount, kCompare, kDebug };

class Bus {
 public:
  virtual uint32_t Read(uint32_t address) = 0;
  virtual void Write(uint32_t address, uint32_t value) = 0;
  virtual uint32_t DisableInterrupts() = 0;
  virtual void RestoreInterrupts(uint32_t status) = 0;
  virtual void EnableInterrupts() = 0;
  virtual uint32_t ReadCp0(Cp0 reg) = 0;
  virtual void WriteCp0(Cp0 reg, uint32_t value) = 0;
  virtual void Nop() = 0;

 protected:
  ~Bus() = default;
};

// Symbols a host firmware image exports (C names, looked up by the simulator).
inline constexpr const char* kBusSymbol = "pic32_host_bus";
inline constexpr const char* kDeviceConfigSymbol = "pic32_device_config";
inline constexpr const char* kInterruptMapSymbol = "pic32_interrupt_map";
inline constexpr const char* kInterruptMapSizeSymbol = "pic32_interrupt_map_size";

}  // namespace pic32::host

extern "C" pic32::host::Bus* pic32_host_bus;
