// Pin set-up for ports A and B, several pins at a time. A mask naming a pin the port
// does not have (or, for analog inputs, a pin that cannot be analog) is refused and
// nothing is touched.
#pragma once

#include <stdbool.h>
#include <stdint.h>

enum PortSetup_Port_t : uint8_t { _Port_A = 0, _Port_B = 1 };

// One bit per pin; combine them with | into a mask.
enum PortSetup_Pin_t : uint32_t {
  _Pin_0 = 1u << 0, _Pin_1 = 1u << 1, _Pin_2 = 1u << 2, _Pin_3 = 1u << 3,
  _Pin_4 = 1u << 4, _Pin_5 = 1u << 5, _Pin_6 = 1u << 6, _Pin_7 = 1u << 7,
  _Pin_8 = 1u << 8, _Pin_9 = 1u << 9, _Pin_10 = 1u << 10, _Pin_11 = 1u << 11,
  _Pin_12 = 1u << 12, _Pin_13 = 1u << 13, _Pin_14 = 1u << 14, _Pin_15 = 1u << 15
};

constexpr PortSetup_Pin_t operator|(PortSetup_Pin_t a, PortSetup_Pin_t b) {
  return static_cast<PortSetup_Pin_t>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

// ANSEL cleared (digital), then TRIS cleared (output).
bool PortSetup_ConfigureDigitalOutputs(PortSetup_Port_t Port, PortSetup_Pin_t Pins);
// ANSEL cleared (digital), then TRIS set (input).
bool PortSetup_ConfigureDigitalInputs(PortSetup_Port_t Port, PortSetup_Pin_t Pins);
// TRIS set; the pins stay analog only while their ANSEL bits keep their reset value 1.
bool PortSetup_ConfigureAnalogInputs(PortSetup_Port_t Port, PortSetup_Pin_t Pins);
// These only ever set bits: nothing here clears a pull-up, pull-down, open-drain or
// change-notification enable.
bool PortSetup_ConfigurePullUps(PortSetup_Port_t Port, PortSetup_Pin_t Pins);
bool PortSetup_ConfigurePullDowns(PortSetup_Port_t Port, PortSetup_Pin_t Pins);
bool PortSetup_ConfigureOpenDrain(PortSetup_Port_t Port, PortSetup_Pin_t Pins);
// Change notification of the port switched on (CNCON.ON), then enabled for the pins.
bool PortSetup_ConfigureChangeNotification(PortSetup_Port_t Port, PortSetup_Pin_t Pins);
