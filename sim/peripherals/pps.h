// Peripheral pin select: which pin each peripheral input listens to ([function]R
// registers) and which peripheral output drives each remappable pin (RPxnR registers),
// plus the functions on fixed pins (SCK1/SCK2, INT0). Register writes take effect only
// while CFGCON.IOLOCK = 0; a locked write leaves the register as it was.
//
// How a peripheral model (UART, SPI, output compare, input capture, external
// interrupts) uses its pins:
//
//   Outputs. A peripheral sets the level of its output function whenever the function
//   drives (SetOutput(OutputFunction::kU1TX, true)) and releases it when it stops
//   driving (ReleaseOutput(...), e.g. module off): the pin then goes back to the port
//   (TRIS/LAT). Every pin that selects the function follows it, at every moment: a
//   write to RPxnR re-routes at once. A driven PPS output owns its pin whatever TRIS
//   says; a PPS selection beats a fixed-pin function on the same pin (RB14: RPB14R
//   over SCK1) while both drive. ODC still applies (see Pins).
//
//   Inputs. Input(InputFunction::kU1RX) is the digital value of the pin selected now
//   (0 while that pin has ANSEL = 1, and 0 for a code that selects no pin of this
//   package). WatchInput(fn, cb) calls cb(level, time) whenever that value changes,
//   including when a re-mapping moves the input to a pin of another level.
//   Callbacks run inside the change that caused them; they may change pins.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pins.h"
#include "sim/peripherals/system_control.h"

namespace sim {

enum class OutputFunction : uint8_t {
  kNone,  // RPxnR = 0: the port controls the pin
  kU1TX,
  kU1RTS,
  kU2TX,
  kU2RTS,
  kSS1,
  kSDO1,
  kSS2,
  kSDO2,
  kOC1,
  kOC2,
  kOC3,
  kOC4,
  kOC5,
  kC1OUT,
  kC2OUT,
  kC3OUT,
  kREFCLKO,
  kSCK1,  // fixed pin RB14
  kSCK2,  // fixed pin RB15
  kCount,
};

enum class InputFunction : uint8_t {
  kINT1,
  kINT2,
  kINT3,
  kINT4,
  kT2CK,
  kT3CK,
  kT4CK,
  kT5CK,
  kIC1,
  kIC2,
  kIC3,
  kIC4,
  kIC5,
  kOCFA,
  kOCFB,
  kU1RX,
  kU1CTS,
  kU2RX,
  kU2CTS,
  kSDI1,
  kSS1,
  kSDI2,
  kSS2,
  kREFCLKI,
  kINT0,   // fixed pin RB7
  kSCK1,   // fixed pin RB14 (SPI 1 clock input in slave mode)
  kSCK2,   // fixed pin RB15
  kCount,
};

constexpr int kOutputFunctionCount = static_cast<int>(OutputFunction::kCount);
constexpr int kInputFunctionCount = static_cast<int>(InputFunction::kCount);

// -- the selection tables of the 28-pin device --------------------------------------
namespace pps {

constexpr int kGroupCount = 4;
constexpr int kBondedCodes = 5;  // input codes 0-4 select a pin of this package

constexpr Pin RA(int bit) { return Pin{Port::kA, static_cast<uint8_t>(bit)}; }
constexpr Pin RB(int bit) { return Pin{Port::kB, static_cast<uint8_t>(bit)}; }

// Input code -> pin, per pin group (groups numbered 1-4, index 0-3).
inline constexpr std::array<std::array<Pin, kBondedCodes>, kGroupCount> kInputPins = {{
    {RA(0), RB(3), RB(4), RB(15), RB(7)},
    {RA(1), RB(5), RB(1), RB(11), RB(8)},
    {RA(2), RB(6), RA(4), RB(13), RB(2)},
    {RA(3), RB(14), RB(0), RB(10), RB(9)},
}};

struct InputInfo {
  const char* name;
  const char* select_register;  // nullptr for a fixed-pin input
  int group;                    // 1-4; 0 for a fixed-pin input
  Pin fixed_pin;
};

inline constexpr std::array<InputInfo, kInputFunctionCount> kInputs = {{
    {"INT1", "INT1R", 4, {}},     {"INT2", "INT2R", 3, {}},   {"INT3", "INT3R", 2, {}},
    {"INT4", "INT4R", 1, {}},     {"T2CK", "T2CKR", 1, {}},   {"T3CK", "T3CKR", 2, {}},
    {"T4CK", "T4CKR", 3, {}},     {"T5CK", "T5CKR", 4, {}},   {"IC1", "IC1R", 3, {}},
    {"IC2", "IC2R", 4, {}},       {"IC3", "IC3R", 2, {}},     {"IC4", "IC4R", 1, {}},
    {"IC5", "IC5R", 3, {}},       {"OCFA", "OCFAR", 4, {}},   {"OCFB", "OCFBR", 3, {}},
    {"U1RX", "U1RXR", 3, {}},     {"U1CTS", "U1CTSR", 2, {}}, {"U2RX", "U2RXR", 2, {}},
    {"U2CTS", "U2CTSR", 3, {}},   {"SDI1", "SDI1R", 2, {}},   {"SS1", "SS1R", 1, {}},
    {"SDI2", "SDI2R", 3, {}},     {"SS2", "SS2R", 4, {}},     {"REFCLKI", "REFCLKIR", 1, {}},
    {"INT0", nullptr, 0, RB(7)},  {"SCK1", nullptr, 0, RB(14)}, {"SCK2", nullptr, 0, RB(15)},
}};

struct OutputInfo {
  const char* name;
  std::optional<Pin> fixed_pin;
};

inline constexpr std::array<OutputInfo, kOutputFunctionCount> kOutputs = {{
    {"none", {}}, {"U1TX", {}}, {"U1RTS", {}}, {"U2TX", {}},  {"U2RTS", {}},   {"SS1", {}},     {"SDO1", {}},
    {"SS2", {}},  {"SDO2", {}}, {"OC1", {}},   {"OC2", {}},   {"OC3", {}},     {"OC4", {}},     {"OC5", {}},
    {"C1OUT", {}}, {"C2OUT", {}}, {"C3OUT", {}}, {"REFCLKO", {}}, {"SCK1", RB(14)}, {"SCK2", RB(15)},
}};

// Output code (0-7) -> function, per pin group; reserved codes connect nothing.
using F = OutputFunction;
inline constexpr std::array<std::array<OutputFunction, 8>, kGroupCount> kOutputCodes = {{
    {F::kNone, F::kU1TX, F::kU2RTS, F::kSS1, F::kNone, F::kOC1, F::kNone, F::kC2OUT},
    {F::kNone, F::kNone, F::kNone, F::kSDO1, F::kSDO2, F::kOC2, F::kNone, F::kC3OUT},
    {F::kNone, F::kNone, F::kNone, F::kSDO1, F::kSDO2, F::kOC4, F::kOC5, F::kREFCLKO},
    {F::kNone, F::kU1RTS, F::kU2TX, F::kNone, F::kSS2, F::kOC3, F::kNone, F::kC1OUT},
}};

struct RemappablePin {
  Pin pin;
  const char* select_register;
  int group;
};

// RB12 is not remappable.
inline constexpr std::array<RemappablePin, 20> kRemappablePins = {{
    {RA(0), "RPA0R", 1},   {RA(1), "RPA1R", 2},   {RA(2), "RPA2R", 3},   {RA(3), "RPA3R", 4},
    {RA(4), "RPA4R", 3},   {RB(0), "RPB0R", 4},   {RB(1), "RPB1R", 2},   {RB(2), "RPB2R", 3},
    {RB(3), "RPB3R", 1},   {RB(4), "RPB4R", 1},   {RB(5), "RPB5R", 2},   {RB(6), "RPB6R", 3},
    {RB(7), "RPB7R", 1},   {RB(8), "RPB8R", 2},   {RB(9), "RPB9R", 4},   {RB(10), "RPB10R", 4},
    {RB(11), "RPB11R", 2}, {RB(13), "RPB13R", 3}, {RB(14), "RPB14R", 4}, {RB(15), "RPB15R", 1},
}};

}  // namespace pps

class Pps {
 public:
  using InputWatcher = std::function<void(bool level, Cycles time)>;

  Pps(ChipContext context, Pins& pins, const SystemControl& system);
  Pps(const Pps&) = delete;
  Pps& operator=(const Pps&) = delete;
  void Reset();

  // -- peripheral side ---------------------------------------------------------------
  void SetOutput(OutputFunction function, bool level);
  void ReleaseOutput(OutputFunction function);
  bool Input(InputFunction function) const;
  void WatchInput(InputFunction function, InputWatcher watcher);

  // -- inspection --------------------------------------------------------------------
  // The pin an input listens to now, if its code selects a pin of this package.
  std::optional<Pin> InputPin(InputFunction function) const;
  // The function that owns a pin now (kNone: the port controls it).
  OutputFunction OutputOn(Pin pin) const;

 private:
  Register& DefineSelect(const char* name);
  void Remap();
  std::optional<bool> PinOutput(int pin) const;
  void OnDigitalChange(Pin pin, bool digital);
  void Deliver(int input, bool level);

  ChipContext context_;
  Pins& pins_;
  const SystemControl& system_;
  std::array<Register*, kInputFunctionCount> input_registers_{};     // null for fixed pins
  std::array<Register*, pps::kRemappablePins.size()> output_registers_{};
  std::array<std::optional<bool>, kOutputFunctionCount> outputs_{};  // level, or not driving
  std::array<int, kInputFunctionCount> input_pin_{};                 // Pin::index(), -1: none
  std::array<OutputFunction, kPinSlots> selected_{};                 // by Pin::index()
  std::array<OutputFunction, kPinSlots> fixed_{};                    // by Pin::index()
  std::array<uint32_t, kOutputFunctionCount> pins_of_output_{};      // bit per Pin::index()
  std::array<uint32_t, kPinSlots> inputs_on_pin_{};                  // bit per InputFunction
  std::array<bool, kInputFunctionCount> delivered_{};                // last level watchers saw
  std::deque<InputWatcher> watcher_store_;  // a deque keeps each watcher in place
  std::array<std::vector<InputWatcher*>, kInputFunctionCount> watchers_;
};

}  // namespace sim
