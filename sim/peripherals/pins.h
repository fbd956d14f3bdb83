// The pads of ports A and B: who drives each pin, the level that results, and who
// hears about a change.
//
// The level of a pin comes from the first of these that applies:
//   1. a peripheral output that owns the pin (selected by PPS, or a fixed-pin function
//      such as SCK1 on RB14) while that peripheral drives it; the peripheral owns the
//      pin whatever TRIS says;
//   2. the port driver, when TRIS = 0 and no peripheral owns the pin: the LAT bit;
//   3. an external driver (a board device);
//   4. the weak pull-up (CNPU), else the weak pull-down (CNPD);
//   5. nothing: the pin floats and keeps its last level (0 after the Pins are built).
// With ODC = 1 a chip driver (peripheral or port) that outputs 1 is high impedance,
// so the pin falls through to 3-5 (wired-AND with a board device or a pull-up).
// A chip driver beats a board device that drives the other level.
//
// The digital value is what the chip's input buffer passes on (PORTx, change
// notification, peripheral inputs): the level, or 0 while ANSEL = 1.
//
// Board devices use Drive/Release/Level/Watch; a pin has one external driver (the last
// Drive wins, Release frees it). The port registers (Ports) and the pin select (Pps)
// feed in the chip's drivers. Chip models hear of a change first, then the watchers of
// all pins, then the watchers of the pin; a watcher may change pins itself. Nothing
// here allocates on a pin change.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pin.h"

namespace sim {

enum class PinSource : uint8_t { kPeripheral, kPort, kExternal, kPullUp, kPullDown, kFloating };

class Pins {
 public:
  using Watcher = std::function<void(bool level, Cycles time)>;
  using AnyWatcher = std::function<void(Pin pin, bool level, Cycles time)>;
  using DigitalListener = std::function<void(Pin pin, bool digital)>;
  using WatchId = uint32_t;

  // What the port registers set for the pins of one port (one bit per pin).
  struct PortDriver {
    uint32_t tris = 0xFFFFu;
    uint32_t lat = 0;
    uint32_t odc = 0;
    uint32_t pull_up = 0;
    uint32_t pull_down = 0;
    uint32_t analog = 0;
  };

  explicit Pins(ChipContext context);
  Pins(const Pins&) = delete;
  Pins& operator=(const Pins&) = delete;

  // -- board side ----------------------------------------------------------------------
  void Drive(Pin pin, bool level);
  void Release(Pin pin);
  bool Level(Pin pin) const;
  PinSource Source(Pin pin) const;
  // Called on every change of the pin's level, with the time of the change.
  WatchId Watch(Pin pin, Watcher watcher);
  // Called on every level change of any pin (for waveform dumps).
  WatchId WatchAll(AnyWatcher watcher);
  // Safe inside a watcher, also for the watcher itself.
  void Unwatch(WatchId id);

  // -- chip side -----------------------------------------------------------------------
  void SetPortDriver(Port port, const PortDriver& driver);
  // A peripheral output owning the pin: its level, or nothing while it does not drive.
  void SetPeripheralOutput(Pin pin, std::optional<bool> level);
  bool Digital(Pin pin) const { return (ports_[PortIndex(pin)].digital >> pin.bit & 1u) != 0; }
  uint32_t DigitalWord(Port port) const { return ports_[static_cast<int>(port)].digital; }
  // Where that word is kept, for a register that reads it as it is.
  const uint32_t* DigitalWordSource(Port port) const { return &ports_[static_cast<int>(port)].digital; }
  // Chip models hear of digital changes before board watchers hear of level changes.
  void AddDigitalListener(DigitalListener listener) { digital_listeners_.push_back(std::move(listener)); }

 private:
  struct PortState {
    uint32_t implemented = 0;
    PortDriver driver;
    uint32_t peripheral_drive = 0;
    uint32_t peripheral_level = 0;
    uint32_t external_drive = 0;
    uint32_t external_level = 0;
    uint32_t level = 0;
    uint32_t digital = 0;
    // From the chip's drivers (worked out when they change, so that a board device's
    // edge resolves in a few operations): the pins they decide and those pins' level.
    uint32_t chip_drive = 0;
    uint32_t chip_level = 0;
  };
  struct WatchEntry {
    AnyWatcher watcher;
    bool active = true;
  };

  static int PortIndex(Pin pin) { return static_cast<int>(pin.port); }
  static void CheckPin(Pin pin) {
    if (!pin.valid()) [[unlikely]] NoSuchPin(pin);
  }
  [[noreturn]] static void NoSuchPin(Pin pin);
  static void UpdateChipDrive(PortState& s);
  void Resolve(int port);
  void NotifyDigital(Pin pin, bool digital, uint64_t change);
  void NotifyLevel(Pin pin, bool level, uint64_t change);

  ChipContext context_;
  std::array<PortState, kPortCount> ports_{};
  // Per pin, the number of the last Resolve that changed its level or its digital value
  // (see Resolve).
  uint64_t resolves_ = 0;
  std::array<uint64_t, kPinSlots> level_changed_by_{};
  std::array<uint64_t, kPinSlots> digital_changed_by_{};
  std::vector<DigitalListener> digital_listeners_;
  std::deque<WatchEntry> watches_;  // by WatchId; a deque keeps entries in place
  std::array<std::vector<WatchEntry*>, kPinSlots> pin_watches_;
  std::vector<WatchEntry*> all_watches_;
  // Pins that have had a level watcher, by port: most edges have none to call.
  std::array<uint32_t, kPortCount> watched_{};
};

}  // namespace sim
