// A chip running the console test firmware, with the serial terminal on RB7/RB6. Tests
// call the firmware's console operations directly and read what the terminal decoded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/board/board_wiring.h"
#include "fixtures.h"
#include "sim/core/bus.h"
#include "sim/devices/terminal.h"
#include "sim/peripherals/peripherals.h"

namespace test {

struct ConsoleBoard : Board {
  ConsoleBoard() : Board("fw_console_ops"), terminal(chip.board_side(), sim::ConsoleTerminal()) {}

  // Calls an exported function of the firmware on the test's own stack. A run may have
  // left a stop time behind; a direct call must not try to yield to the runner.
  template <typename R, typename... Args>
  R Call(const char* name, Args... args) {
    void* symbol = image->Symbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    auto* function = reinterpret_cast<R (*)(Args...)>(symbol);
    chip.set_stop_time(sim::kNever);
    return function(args...);
  }
  void Init() { Call<void>("fw_terminal_init"); }

  // Lets the UART send everything it holds while the firmware idles.
  void Drain(double seconds = 0.002) { RunFor(seconds); }
  // The bytes the terminal received since the last call.
  std::string TakeReceived() {
    std::string fresh = terminal.received().substr(taken_);
    taken_ = terminal.received().size();
    return fresh;
  }

  uint32_t Reg(const char* name) {
    sim::Register* reg = chip.bus().Find(name);
    EXPECT_NE(reg, nullptr) << name;
    return reg != nullptr ? reg->value() : 0;
  }
  sim::Pins& pins() { return chip.peripherals().pins(); }

  // One character on the line: 10 bits of 4 x 43 PBCLK cycles, in SYSCLK cycles.
  sim::Cycles CharacterCycles() { return 10 * chip.peripherals().uart1().BitCycles(); }

  sim::Terminal terminal;

 private:
  size_t taken_ = 0;
};

}  // namespace test
