// The leader board's pins: which signal each pin of the PIC32MX170F256B carries.
// The firmware takes its pin numbers from here, and the simulated board wires its
// devices by the same table.
#pragma once

#include <stdint.h>

namespace board {

enum class Port : uint8_t { kA, kB };
enum class Direction : uint8_t { kInput, kOutput };

enum class Signal : uint8_t {
  kFollowerSelect,   // SPI 1 slave select SS1 to the follower, active low
  kFollowerDataOut,  // SPI 1 SDO1
  kBlueEyes,         // high = lit
  kRedEyes,          // high = lit
  kDunkServo,        // Output Compare 4
  kLeftBrowServo,    // Output Compare 1
  kBeaconSensor,     // Input Capture 3
  kConsoleRx,        // UART 1 receive
  kConsoleTx,        // UART 1 transmit, idles high
  kFollowerDataIn,   // SPI 1 SDI1
  kLoadButton,       // level 0 while pressed
  kDunkButton,       // level 1 while pressed
  kRightBrowServo,   // Output Compare 2
  kFollowerClock,    // SPI 1 SCK1, the module's fixed pin
};

struct PinAssignment {
  Signal signal;
  Port port;
  uint8_t bit;
  Direction direction;
  const char* name;  // "RB7"
};

inline constexpr PinAssignment kPinMap[] = {
    {Signal::kFollowerSelect, Port::kA, 0, Direction::kOutput, "RA0"},
    {Signal::kFollowerDataOut, Port::kA, 2, Direction::kOutput, "RA2"},
    {Signal::kBlueEyes, Port::kA, 3, Direction::kOutput, "RA3"},
    {Signal::kRedEyes, Port::kA, 4, Direction::kOutput, "RA4"},
    {Signal::kDunkServo, Port::kB, 2, Direction::kOutput, "RB2"},
    {Signal::kLeftBrowServo, Port::kB, 3, Direction::kOutput, "RB3"},
    {Signal::kBeaconSensor, Port::kB, 5, Direction::kInput, "RB5"},
    {Signal::kConsoleRx, Port::kB, 6, Direction::kInput, "RB6"},
    {Signal::kConsoleTx, Port::kB, 7, Direction::kOutput, "RB7"},
    {Signal::kFollowerDataIn, Port::kB, 8, Direction::kInput, "RB8"},
    {Signal::kLoadButton, Port::kB, 9, Direction::kInput, "RB9"},
    {Signal::kDunkButton, Port::kB, 10, Direction::kInput, "RB10"},
    {Signal::kRightBrowServo, Port::kB, 11, Direction::kOutput, "RB11"},
    {Signal::kFollowerClock, Port::kB, 14, Direction::kOutput, "RB14"},
};

constexpr const PinAssignment& PinOf(Signal signal) {
  for (const PinAssignment& pin : kPinMap) {
    if (pin.signal == signal) return pin;
  }
  return kPinMap[0];  // every signal is in the table (checked below)
}

constexpr uint32_t MaskOf(Signal signal) { return 1u << PinOf(signal).bit; }

namespace detail {
constexpr bool EverySignalOnce() {
  for (uint8_t s = 0; s <= static_cast<uint8_t>(Signal::kFollowerClock); ++s) {
    int found = 0;
    for (const PinAssignment& pin : kPinMap) found += pin.signal == static_cast<Signal>(s) ? 1 : 0;
    if (found != 1) return false;
  }
  return true;
}
static_assert(EverySignalOnce(), "each board signal has exactly one pin");
}  // namespace detail

}  // namespace board
