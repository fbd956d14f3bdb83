// A chip with the board's clocks and no firmware: the test plays the firmware through
// the data-sheet registers (pic32/registers.h); each access costs bus time as the
// firmware's would, and Wait() lets virtual time pass.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "pic32/registers.h"
#include "sim/core/chip.h"
#include "sim/peripherals/peripherals.h"

namespace test {

using sim::Cycles;

class ModelChip : public ::testing::Test {
 protected:
  static constexpr sim::ClockTree kClocks{.sysclk_hz = 40'000'000, .pbclk_hz = 20'000'000, .pb_divisor = 2};
  static constexpr Cycles kAccess = sim::AccessCosts{}.bus_access;

  ModelChip() { pic32_host_bus = &chip; }
  ~ModelChip() override { pic32_host_bus = nullptr; }

  sim::Pins& pins() { return chip.peripherals().pins(); }
  static constexpr Cycles Micros(double us) { return static_cast<Cycles>(us * 40.0); }
  static constexpr sim::Pin RA(int bit) { return sim::pps::RA(bit); }
  static constexpr sim::Pin RB(int bit) { return sim::pps::RB(bit); }
  void Wait(Cycles cycles) { chip.scheduler().AdvanceTo(chip.now() + cycles); }
  void WaitUntil(Cycles time) { chip.scheduler().AdvanceTo(time); }
  // The value a register read gives exactly at `time`.
  uint32_t ReadAt(Cycles time, pic32::Sfr reg) {
    WaitUntil(time - kAccess);
    return reg.Read();
  }
  bool Flag(int irq) { return chip.interrupts().Flag(irq); }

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

  std::vector<Edge> edges;

 private:
  sim::Pins& pins_;
  sim::Pins::WatchId id_;
};

}  // namespace test
