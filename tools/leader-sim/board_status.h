// The interactive board's status line: virtual time, the eye LEDs, the three servo
// widths and the last SPI bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/board/leader_board.h"

namespace leader_sim {

struct BoardStatus {
  uint64_t now_ns = 0;
  bool red = false, blue = false;
  std::optional<double> left_brow_us, right_brow_us, dunk_us;
  std::optional<uint8_t> mosi, miso;  // the last transfer
  std::optional<uint8_t> command;     // the last byte sent that was not the 0xFF query
};

BoardStatus ReadStatus(sim::LeaderBoard& board);

// "12.345 s  eyes red   brows 674.8 150.0  dunk 500.0 us  spi >FF <00 cmd 10": the brows
// left and right, the byte sent last and the answer to it, the last command (not 0xFF).
std::string StatusText(const BoardStatus& status);

}  // namespace leader_sim
