// The board's devices wired as the pin map says (platform/include/board/pin_map.h):
// the one place the simulated board takes its pins from.
#pragma once

#include <cstdint>

#include "board/pin_map.h"
#include "sim/devices/follower.h"
#include "sim/devices/spi_peer.h"
#include "sim/devices/terminal.h"
#include "sim/peripherals/pin.h"

namespace sim {

constexpr Pin BoardPin(board::Signal signal) {
  const board::PinAssignment& pin = board::PinOf(signal);
  return Pin{pin.port == board::Port::kA ? Port::kA : Port::kB, pin.bit};
}

// The follower on the leader's SPI 1 pins.
inline Follower::Wiring FollowerWiring() {
  return {BoardPin(board::Signal::kFollowerSelect), BoardPin(board::Signal::kFollowerClock),
          BoardPin(board::Signal::kFollowerDataOut), BoardPin(board::Signal::kFollowerDataIn)};
}

// A slave on the follower's pins (mode 3, 8-bit words unless changed).
inline SpiPeer::Config FollowerLinkPeer() {
  SpiPeer::Config config;
  config.ss = BoardPin(board::Signal::kFollowerSelect);
  config.sck = BoardPin(board::Signal::kFollowerClock);
  config.mosi = BoardPin(board::Signal::kFollowerDataOut);
  config.miso = BoardPin(board::Signal::kFollowerDataIn);
  return config;
}

// A terminal on the console UART's pins.
inline Terminal::Config ConsoleTerminal(uint32_t baud = 115200) {
  return {.baud = baud, .listen = BoardPin(board::Signal::kConsoleTx), .drive = BoardPin(board::Signal::kConsoleRx)};
}

}  // namespace sim
