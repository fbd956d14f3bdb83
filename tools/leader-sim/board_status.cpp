/*
 * Copies the board's present state into a plain BoardStatus, then formats that copy as one line of
 * text without going back to the board. Values the board has not produced yet stay empty optionals
 * and print as dashes.
 */
#include "board_status.h"

#include <cstdio>

namespace leader_sim {

BoardStatus ReadStatus(sim::LeaderBoard& board) {
  BoardStatus status;
  status.now_ns = board.now_ns();
  status.red = board.eyes().red();
  status.blue = board.eyes().blue();
  status.left_brow_us = board.left_brow().width_us();
  status.right_brow_us = board.right_brow().width_us();
  status.dunk_us = board.dunk_servo().width_us();
  const auto& transfers = board.follower().transfers();
  // back() on an empty list is undefined, so before the first transfer both bytes stay empty and
  // print as "--".
  if (!transfers.empty()) {
    status.mosi = transfers.back().mosi;
    status.miso = transfers.back().miso;
  }
  if (const auto& command = board.follower().last_command()) status.command = command->mosi;
  return status;
}

namespace {

std::string Width(const std::optional<double>& us) {
  if (!us) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", *us);
  return text;
}

std::string Byte(const std::optional<uint8_t>& byte) {
  if (!byte) return "--";
  char text[4];
  std::snprintf(text, sizeof text, "%02X", *byte);
  return text;
}

}  // namespace

std::string StatusText(const BoardStatus& status) {
  // Both LEDs are tested first, or red+blue would read as "red".
  const char* eyes = status.red && status.blue ? "red+blue" : status.red ? "red" : status.blue ? "blue" : "off";
  char text[160];
  // The temporary strings behind c_str() live until the call ends.
  std::snprintf(text, sizeof text, "%.3f s  eyes %-4s  brows %s %s  dunk %s us  spi >%s <%s cmd %s",
                static_cast<double>(status.now_ns) / 1e9, eyes, Width(status.left_brow_us).c_str(),
                Width(status.right_brow_us).c_str(), Width(status.dunk_us).c_str(), Byte(status.mosi).c_str(),
                Byte(status.miso).c_str(), Byte(status.command).c_str());
  return text;
}

}  // namespace leader_sim
