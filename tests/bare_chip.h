// A chip with the board's clocks and no firmware image: the test plays the firmware,
// its register accesses (data-sheet names from pic32/registers.h) go to this chip and
// cost bus time as the firmware's would, and Wait() lets virtual time pass.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "pic32/registers.h"
#include "sim/chip/chip.h"
#include "sim/peripherals/peripherals.h"

namespace test {

using sim::Cycles;

constexpr sim::Pin RA(int bit) { return sim::pps::RA(bit); }
constexpr sim::Pin RB(int bit) { return sim::pps::RB(bit); }

class BareChip : public ::testing::Test {
 protected:
  static constexpr sim::ClockTree kClocks{.sysclk_hz = 40'000'000, .pbclk_hz = 20'000'000, .pb_divisor = 2};
  static constexpr Cycles kAccess = sim::AccessCosts{}.bus_access;

  BareChip() { pic32_host_bus = &chip; }
  ~BareChip() override { pic32_host_bus = nullptr; }

  sim::Pins& pins() { return chip.peripherals().pins(); }
  sim::Pps& pps() { return chip.peripherals().pps(); }
  bool Flag(int irq) { return chip.interrupts().Flag(irq); }

  static constexpr Cycles Micros(double us) { return static_cast<Cycles>(us * 40.0); }
  void Wait(Cycles cycles) { chip.scheduler().AdvanceTo(chip.now() + cycles); }
  void WaitUntil(Cycles time) { chip.scheduler().AdvanceTo(time); }
  // A register read that takes place exactly at `time`.
  uint32_t ReadAt(Cycles time, pic32::Sfr reg) {
    WaitUntil(time - kAccess);
    return reg.Read();
  }

  void UnlockSystem() {
    pic32::SYSKEY = 0xAA996655u;
    pic32::SYSKEY = 0x556699AAu;
  }
  void SetIolock(bool locked) {
    UnlockSystem();
    pic32::CFGCONbits.IOLOCK = locked ? 1 : 0;
    pic32::SYSKEY = 0;
  }

  sim::Chip chip{kClocks};
};

// Every level change of one pin, with its time.
struct Edge {
  Cycles time;
  bool level;
  friend bool operator==(const Edge&, const Edge&) = default;
};

class EdgeRecorder {
 public:
  EdgeRecorder(sim::Pins& pins, sim::Pin pin) : pins_(pins) {
    id_ = pins.Watch(pin, [this](bool level, Cycles time) { edges.push_back({time, level}); });
  }
  ~EdgeRecorder() { pins_.Unwatch(id_); }
  EdgeRecorder(const EdgeRecorder&) = delete;
  EdgeRecorder& operator=(const EdgeRecorder&) = delete;

  std::vector<Cycles> TimesOf(bool level) const {
    std::vector<Cycles> times;
    for (const Edge& e : edges) {
      if (e.level == level) times.push_back(e.time);
    }
    return times;
  }

  // The level at `time` from the recorded edges, starting from `initial`.
  bool LevelAt(Cycles time, bool initial) const {
    bool level = initial;
    for (const Edge& e : edges) {
      if (e.time > time) break;
      level = e.level;
    }
    return level;
  }

  std::vector<Edge> edges;

 private:
  sim::Pins& pins_;
  sim::Pins::WatchId id_;
};

}  // namespace test
