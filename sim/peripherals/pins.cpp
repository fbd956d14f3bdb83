/*
 * Works out each pin's level from whoever drives it and reports changes. The board, the port
 * driver and the peripherals each alter their share of a PortState; Resolve then computes the
 * whole port with bit masks, stores the result and notifies digital listeners before level
 * watchers. After a change on the chip side UpdateChipDrive must run first, because Resolve uses
 * its cached result. A watcher may drive pins from inside a call, so Resolve can be re-entered,
 * and numbered changes stop outdated news from going on.
 */
#include "sim/peripherals/pins.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

Pins::Pins(ChipContext context) : context_(context) {
  for (int port = 0; port < kPortCount; ++port) {
    ports_[port].implemented = kPortPins[port];
    UpdateChipDrive(ports_[port]);
  }
}

void Pins::NoSuchPin(Pin pin) {
  std::fprintf(stderr, "chip model fault: no pin %s on this package\n", pin.Name().c_str());
  std::abort();
}

// -- board side ------------------------------------------------------------------------

void Pins::Drive(Pin pin, bool level) {
  CheckPin(pin);
  PortState& state = ports_[PortIndex(pin)];
  state.external_drive |= pin.mask();
  state.external_level = level ? state.external_level | pin.mask() : state.external_level & ~pin.mask();
  Resolve(PortIndex(pin));
}

void Pins::Release(Pin pin) {
  CheckPin(pin);
  // The old external_level bit can stay, since Resolve masks it with external_drive.
  ports_[PortIndex(pin)].external_drive &= ~pin.mask();
  Resolve(PortIndex(pin));
}

bool Pins::Level(Pin pin) const {
  CheckPin(pin);
  return (ports_[PortIndex(pin)].level >> pin.bit & 1u) != 0;
}

PinSource Pins::Source(Pin pin) const {
  CheckPin(pin);
  const PortState& s = ports_[PortIndex(pin)];
  const uint32_t m = pin.mask();
  const bool open_drain_high = (s.driver.odc & m) != 0;
  // A peripheral that owns the pin shuts out the port even while its open-drain output is 1: the
  // search then goes on to the board and the pulls, not to the port driver.
  if ((s.peripheral_drive & m) != 0) {
    if (!(open_drain_high && (s.peripheral_level & m) != 0)) return PinSource::kPeripheral;
  } else if ((s.driver.tris & m) == 0 && !(open_drain_high && (s.driver.lat & m) != 0)) {
    return PinSource::kPort;
  }
  if ((s.external_drive & m) != 0) return PinSource::kExternal;
  if ((s.driver.pull_up & m) != 0) return PinSource::kPullUp;
  if ((s.driver.pull_down & m) != 0) return PinSource::kPullDown;
  return PinSource::kFloating;
}

Pins::WatchId Pins::Watch(Pin pin, Watcher watcher) {
  CheckPin(pin);
  const auto id = static_cast<WatchId>(watches_.size());
  watches_.push_back({[w = std::move(watcher)](Pin, bool level, Cycles time) { w(level, time); }});
  // The lists hold pointers into watches_, so its elements must keep their addresses as it grows.
  pin_watches_[pin.index()].push_back(&watches_.back());
  // A quick filter for NotifyLevel. Unwatch leaves the bit set, and the entry's active flag then
  // decides.
  watched_[PortIndex(pin)] |= pin.mask();
  return id;
}

Pins::WatchId Pins::WatchAll(AnyWatcher watcher) {
  const auto id = static_cast<WatchId>(watches_.size());
  watches_.push_back({std::move(watcher)});
  all_watches_.push_back(&watches_.back());
  watched_.fill(~0u);
  return id;
}

void Pins::Unwatch(WatchId id) {
  // The entry stays: the watcher may be running right now.
  if (id < watches_.size()) watches_[id].active = false;
}

// -- chip side ---------------------------------------------------------------------------

void Pins::SetPortDriver(Port port, const PortDriver& driver) {
  PortState& state = ports_[static_cast<int>(port)];
  state.driver = driver;
  UpdateChipDrive(state);
  Resolve(static_cast<int>(port));
}

void Pins::SetPeripheralOutput(Pin pin, std::optional<bool> level) {
  CheckPin(pin);
  PortState& state = ports_[PortIndex(pin)];
  const uint32_t m = pin.mask();
  const uint32_t drive = level ? state.peripheral_drive | m : state.peripheral_drive & ~m;
  // Releasing clears the level bit too, so a repeated release compares equal below and returns
  // early.
  const uint32_t value = level.value_or(false) ? state.peripheral_level | m : state.peripheral_level & ~m;
  if (drive == state.peripheral_drive && value == state.peripheral_level) return;
  state.peripheral_drive = drive;
  state.peripheral_level = value;
  UpdateChipDrive(state);
  Resolve(PortIndex(pin));
}

// The chip's share of the list at the top of pins.h: a peripheral that owns the pin, else
// the port driver (TRIS = 0), either one not while open drain outputs 1.
void Pins::UpdateChipDrive(PortState& s) {
  const PortDriver& d = s.driver;
  const uint32_t owned = s.peripheral_drive;
  // With owned = 0b11, odc = 0b01 and both levels 1, only bit 1 is driven; bit 0 is left to the
  // board or the pulls.
  const uint32_t by_peripheral = owned & ~(d.odc & s.peripheral_level);
  const uint32_t by_port = ~owned & ~d.tris & ~(d.odc & d.lat);
  s.chip_drive = by_peripheral | by_port;
  s.chip_level = (by_peripheral & s.peripheral_level) | (by_port & d.lat);
}

void Pins::Resolve(int port) {
  PortState& s = ports_[port];
  const PortDriver& d = s.driver;
  // Then a board device, then the pulls; a pin nobody drives keeps its level.
  const uint32_t by_board = s.external_drive & ~s.chip_drive;
  const uint32_t driven = s.chip_drive | s.external_drive;
  const uint32_t pulled = (d.pull_up | d.pull_down) & ~driven;
  const uint32_t floating = ~(driven | pulled);
  // The groups do not overlap, so OR can join them; chip_level already holds driven bits only. If
  // both pulls are on, the pull-up wins.
  const uint32_t level =
      (s.chip_level | (by_board & s.external_level) | (pulled & d.pull_up) | (floating & s.level)) & s.implemented;
  // Making a high pin analog therefore changes its digital value while its level stays the same.
  const uint32_t digital = level & ~d.analog;

  uint32_t level_changed = level ^ s.level;
  uint32_t digital_changed = digital ^ s.digital;
  if ((level_changed | digital_changed) == 0) return;
  // Stored before anyone is notified, so a watcher that reads or drives pins works from the new
  // state.
  s.level = level;
  s.digital = digital;
  // Each changed pin records this Resolve as its last change: a watcher that changes
  // the pin again ends the delivery of this change (the newer one has been delivered).
  const uint64_t change = ++resolves_;
  const int first = port * 16;
  const auto port_id = static_cast<Port>(port);
  const uint32_t changed = level_changed | digital_changed;
  // Clearing the lowest set bit leaves 0 if just one was set: 0b0100 & 0b0011 is 0, but 0b0110 &
  // 0b0101 is 0b0100.
  if ((changed & (changed - 1)) == 0) {  // one pin, as when a device drives it
    const auto bit = static_cast<uint8_t>(__builtin_ctz(changed));
    if (digital_changed != 0) digital_changed_by_[first + bit] = change;
    if (level_changed != 0) level_changed_by_[first + bit] = change;
    if (digital_changed != 0) NotifyDigital(Pin{port_id, bit}, (digital >> bit & 1u) != 0, change);
    if (level_changed != 0) NotifyLevel(Pin{port_id, bit}, (level >> bit & 1u) != 0, change);
    return;
  }
  // All stamps are written before the first call. If a listener told about pin 3 in change 7 flips
  // pin 5, pin 5 gets stamp 8, and the loops below then skip its older news. Stamping inside those
  // loops would overwrite the 8.
  for (uint32_t bits = level_changed; bits != 0; bits &= bits - 1) level_changed_by_[first + __builtin_ctz(bits)] = change;
  for (uint32_t bits = digital_changed; bits != 0; bits &= bits - 1) {
    digital_changed_by_[first + __builtin_ctz(bits)] = change;
  }
  for (; digital_changed != 0; digital_changed &= digital_changed - 1) {
    const auto bit = static_cast<uint8_t>(__builtin_ctz(digital_changed));
    // The value comes from the local copy, as a nested Resolve may already have replaced the
    // stored one.
    NotifyDigital(Pin{port_id, bit}, (digital >> bit & 1u) != 0, change);
  }
  for (; level_changed != 0; level_changed &= level_changed - 1) {
    const auto bit = static_cast<uint8_t>(__builtin_ctz(level_changed));
    NotifyLevel(Pin{port_id, bit}, (level >> bit & 1u) != 0, change);
  }
}

inline void Pins::NotifyDigital(Pin pin, bool digital, uint64_t change) {
  for (size_t i = 0; i < digital_listeners_.size() && digital_changed_by_[pin.index()] == change; ++i) {
    digital_listeners_[i](pin, digital);
  }
}

// Whole-chip watchers (waveform dumps) first, so that they record a change before the
// changes a device makes in answer to it.
inline void Pins::NotifyLevel(Pin pin, bool level, uint64_t change) {
  if ((watched_[PortIndex(pin)] & pin.mask()) == 0) return;
  const Cycles now = context_.scheduler.now();
  // The size and the stamp are read again on each pass, so a watcher added during a call is
  // reached too, and a newer change of this pin ends the loop.
  for (size_t i = 0; i < all_watches_.size() && level_changed_by_[pin.index()] == change; ++i) {
    WatchEntry& entry = *all_watches_[i];
    if (entry.active) entry.watcher(pin, level, now);
  }
  const std::vector<WatchEntry*>& mine = pin_watches_[pin.index()];
  for (size_t i = 0; i < mine.size() && level_changed_by_[pin.index()] == change; ++i) {
    WatchEntry& entry = *mine[i];
    if (entry.active) entry.watcher(pin, level, now);
  }
}

}  // namespace sim
