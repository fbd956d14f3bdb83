// Host port: register accesses and CPU operations become calls on the chip model.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pic32/host_bus.h"
#include "pic32/image.h"

namespace pic32::port {

using Cp0 = host::Cp0;

inline uint32_t BusRead(uint32_t address) { return pic32_host_bus->Read(address); }
inline void BusWrite(uint32_t address, uint32_t value) { pic32_host_bus->Write(address, value); }
inline uint32_t DisableInterrupts() { return pic32_host_bus->DisableInterrupts(); }
inline void RestoreInterrupts(uint32_t status) { pic32_host_bus->RestoreInterrupts(status); }
inline void EnableInterrupts() { pic32_host_bus->EnableInterrupts(); }
inline uint32_t ReadCp0(Cp0 reg) { return pic32_host_bus->ReadCp0(reg); }
inline void WriteCp0(Cp0 reg, uint32_t value) { pic32_host_bus->WriteCp0(reg, value); }
inline void Nop() { pic32_host_bus->Nop(); }

}  // namespace pic32::port

#define PIC32_HOST_EXPORT extern "C" __attribute__((visibility("default")))

// The configuration words of the image: PIC32_DEVICE_CONFIG({devcfg3, ..., devcfg0});
// (declared extern first so that the const definition keeps external linkage)
#define PIC32_DEVICE_CONFIG(...)                                    \
  PIC32_HOST_EXPORT const pic32::DeviceConfig pic32_device_config; \
  const pic32::DeviceConfig pic32_device_config = __VA_ARGS__

// Binds the handlers of a constexpr InterruptBinding array to their vectors.
#define PIC32_INTERRUPT_MAP(table)                                             \
  PIC32_HOST_EXPORT const pic32::InterruptBinding* const pic32_interrupt_map; \
  PIC32_HOST_EXPORT const size_t pic32_interrupt_map_size;                    \
  const pic32::InterruptBinding* const pic32_interrupt_map = table;           \
  const size_t pic32_interrupt_map_size = sizeof(table) / sizeof((table)[0])
