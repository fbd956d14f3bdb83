/*
 * Routes peripheral outputs to pins and pin levels to peripheral inputs, using lookup tables that
 * Remap rebuilds from the select registers. Output levels are kept per function in outputs_, and
 * PinOutput works out which function decides a pin before the result goes to Pins. In the other
 * direction, digital changes reach OnDigitalChange, which finds the inputs on that pin and calls
 * their watchers through Deliver. delivered_ holds the level last passed on, so an input is
 * notified when its value really differs.
 */
#include "sim/peripherals/pps.h"

namespace sim {
namespace {
constexpr uint32_t kCodeMask = 0xFu;
}  // namespace

Pps::Pps(ChipContext context, Pins& pins, const SystemControl& system)
    : context_(context), pins_(pins), system_(system) {
  for (int i = 0; i < kInputFunctionCount; ++i) {
    if (const char* name = pps::kInputs[i].select_register) input_registers_[i] = &DefineSelect(name);
  }
  for (size_t i = 0; i < pps::kRemappablePins.size(); ++i) {
    output_registers_[i] = &DefineSelect(pps::kRemappablePins[i].select_register);
  }
  pins_.AddDigitalListener([this](Pin pin, bool digital) { OnDigitalChange(pin, digital); });
  // Needs the select registers in place: Remap dereferences the output ones and takes a null input
  // register to mean a fixed pin.
  Remap();
}

Register& Pps::DefineSelect(const char* name) {
  // IOLOCK = 1: writes have no effect.
  return context_.bus.Define(name, {.write_mask = kCodeMask,
                                    .reset_mask = kCodeMask,
                                    .lock_bits = kCodeMask,
                                    .locked = [this](uint32_t, uint32_t) { return system_.pps_locked(); },
                                    .written = [this](uint32_t, uint32_t) {
                                      if (!system_.pps_locked()) Remap();
                                    }});
}

void Pps::Reset() { Remap(); }

// -- peripheral side ---------------------------------------------------------------------

void Pps::SetOutput(OutputFunction function, bool level) {
  const int f = static_cast<int>(function);
  // An empty optional is not equal to false, so the first low level after a release still gets
  // through; repeats of the same level stop here.
  if (outputs_[f] == level) return;
  outputs_[f] = level;
  for (uint32_t pins = pins_of_output_[f]; pins != 0; pins &= pins - 1) {
    const int pin = __builtin_ctz(pins);
    // PinOutput is asked again for each pin instead of passing level, because another function may
    // own the pin. The loop strips the lowest set bit each time: a mask of 0b10100 visits indexes
    // 2 and 4.
    pins_.SetPeripheralOutput(Pin::FromIndex(pin), PinOutput(pin));
  }
}

void Pps::ReleaseOutput(OutputFunction function) {
  const int f = static_cast<int>(function);
  // Tests whether the function drives at all, not whether its level is high.
  if (!outputs_[f]) return;
  outputs_[f].reset();
  for (uint32_t pins = pins_of_output_[f]; pins != 0; pins &= pins - 1) {
    const int pin = __builtin_ctz(pins);
    pins_.SetPeripheralOutput(Pin::FromIndex(pin), PinOutput(pin));
  }
}

bool Pps::Input(InputFunction function) const {
  const int pin = input_pin_[static_cast<int>(function)];
  return pin >= 0 && pins_.Digital(Pin::FromIndex(pin));
}

// The watcher is not called on registration; a caller that needs the present level reads Input.
void Pps::WatchInput(InputFunction function, InputWatcher watcher) {
  watcher_store_.push_back(std::move(watcher));
  watchers_[static_cast<int>(function)].push_back(&watcher_store_.back());
}

std::optional<Pin> Pps::InputPin(InputFunction function) const {
  const int pin = input_pin_[static_cast<int>(function)];
  return pin >= 0 ? std::optional<Pin>(Pin::FromIndex(pin)) : std::nullopt;
}

OutputFunction Pps::OutputOn(Pin pin) const {
  const int i = pin.index();
  // A selected function that is not driving gives way to the fixed one. With RPB14R = 5 (OC3) and
  // SCK1 driving, RB14 belongs to SCK1 until OC3 sets a level.
  if (selected_[i] != OutputFunction::kNone && outputs_[static_cast<int>(selected_[i])]) return selected_[i];
  if (fixed_[i] != OutputFunction::kNone && outputs_[static_cast<int>(fixed_[i])]) return fixed_[i];
  return OutputFunction::kNone;
}

inline void Pps::Deliver(int input, bool level) {
  delivered_[input] = level;
  const std::vector<InputWatcher*>& watchers = watchers_[input];
  if (watchers.empty()) return;
  const Cycles now = context_.scheduler.now();
  // A watcher may change pins and cause a nested Deliver for this input. The nested call has then
  // told every watcher the newer level, so the loop stops before the remaining ones hear the stale
  // one.
  for (size_t k = 0; k < watchers.size() && delivered_[input] == level; ++k) (*watchers[k])(level, now);
}

// -- routing -------------------------------------------------------------------------------

std::optional<bool> Pps::PinOutput(int pin) const {
  const OutputFunction owner = OutputOn(Pin::FromIndex(pin));
  if (owner == OutputFunction::kNone) return std::nullopt;
  return outputs_[static_cast<int>(owner)];
}

void Pps::Remap() {
  // The tables are complete before any pin is touched, since SetPeripheralOutput can call back
  // into OnDigitalChange, which relies on them.
  selected_.fill(OutputFunction::kNone);
  fixed_.fill(OutputFunction::kNone);
  pins_of_output_.fill(0);
  for (size_t i = 0; i < pps::kRemappablePins.size(); ++i) {
    const pps::RemappablePin& rp = pps::kRemappablePins[i];
    const uint32_t code = output_registers_[i]->value();
    const OutputFunction f = code < 8 ? pps::kOutputCodes[rp.group - 1][code] : OutputFunction::kNone;
    selected_[rp.pin.index()] = f;
    if (f != OutputFunction::kNone) pins_of_output_[static_cast<int>(f)] |= 1u << rp.pin.index();
  }
  for (int f = 0; f < kOutputFunctionCount; ++f) {
    if (const std::optional<Pin> pin = pps::kOutputs[f].fixed_pin) {
      fixed_[pin->index()] = static_cast<OutputFunction>(f);
      pins_of_output_[f] |= 1u << pin->index();
    }
  }
  inputs_on_pin_.fill(0);
  for (int i = 0; i < kInputFunctionCount; ++i) {
    const pps::InputInfo& info = pps::kInputs[i];
    int pin = -1;
    if (input_registers_[i] == nullptr) {
      pin = info.fixed_pin.index();
    } else if (const uint32_t code = input_registers_[i]->value(); code < pps::kBondedCodes) {
      // For example, U1RXR = 2 is group 3, code 2, which gives RA4. Codes from 5 up leave pin at
      // -1, and Input then reads 0.
      pin = pps::kInputPins[info.group - 1][code].index();
    }
    input_pin_[i] = pin;
    if (pin >= 0) inputs_on_pin_[pin] |= 1u << i;
  }
  // Every pin's driver after the change, then every input whose value moved.
  for (int pin = 0; pin < kPinSlots; ++pin) {
    // Pins without an owner are included, so one that has just lost its function goes back to the
    // port.
    if (Pin::FromIndex(pin).valid()) pins_.SetPeripheralOutput(Pin::FromIndex(pin), PinOutput(pin));
  }
  for (int i = 0; i < kInputFunctionCount; ++i) {
    const bool level = Input(static_cast<InputFunction>(i));
    // An input moved to another pin sees no pin edge, so it is compared here. Inputs already
    // notified during the loop above match delivered_ and are skipped.
    if (level != delivered_[i]) Deliver(i, level);
  }
}

void Pps::OnDigitalChange(Pin pin, bool digital) {
  for (uint32_t inputs = inputs_on_pin_[pin.index()]; inputs != 0; inputs &= inputs - 1) {
    const int i = __builtin_ctz(inputs);
    if (digital != delivered_[i]) Deliver(i, digital);
  }
}

}  // namespace sim
