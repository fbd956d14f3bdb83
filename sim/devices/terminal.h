// The serial terminal on the console UART, as a user's terminal program sees it.
//
// It listens to the chip's TX pin at its own baud rate (115200 unless told
// otherwise; the chip sends at 116,279, which mid-bit sampling reads fine): 8 data
// bits, no parity, one stop bit, sampled in the middle of each bit from the falling
// edge of the start bit. A stop bit read as 0 counts as a framing error; the byte is
// still delivered, as a terminal shows it. Every byte goes to received() and to the
// byte callbacks; lines go to the trace as "console" records, one per line, a line ending after "\n" (a last line without one waits for
// Flush()). `text` holds the line's exact bytes, each byte as the code point of the same
// value (Latin-1), so control bytes and bytes >= 0x80 survive JSON unchanged and the
// texts of all records concatenate to the byte stream. A record's time is the start of
// the line's first byte (the falling edge of its start bit).
//
// Type() sends bytes to the chip's RX pin at the terminal's baud rate, queued and
// back to back; between characters the line idles high.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chip/board_side.h"
#include "sim/peripherals/pin.h"
#include "sim/peripherals/pins.h"

namespace sim {

class Terminal {
 public:
  struct Config {
    uint32_t baud = 115200;
    Pin listen;  // the chip's TX
    Pin drive;   // the chip's RX
  };
  using ByteCallback = std::function<void(uint8_t byte, Cycles start_time)>;

  Terminal(const BoardSide& board, Config config);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Type(std::string_view bytes);
  bool typing() const { return tx_next_ < tx_queue_.size(); }
  // Bytes typed and not yet begun on the line (the one being sent included).
  size_t queued() const { return tx_queue_.size() - tx_next_; }

  // Emits the line received so far that has no "\n" yet.
  void Flush();
  void OnByte(ByteCallback callback) { byte_callbacks_.push_back(std::move(callback)); }
  const std::string& received() const { return received_; }
  uint64_t framing_errors() const { return framing_errors_; }
  const Config& config() const { return config_; }

  // Each byte as the UTF-8 form of the code point of its value.
  static std::string Latin1ToUtf8(std::string_view bytes);

 private:
  // Time of `half_bits` half-bit periods after `origin`.
  Cycles After(Cycles origin, uint64_t half_bits) const;
  void OnLine(bool level);
  void OnSample();
  void Deliver(uint8_t byte, Cycles start);
  void SendNextBit();

  BoardSide board_;
  Config config_;
  Pins::WatchId watch_;

  // Receiving from the chip
  bool rx_busy_ = false;
  Cycles rx_start_ = 0;
  uint32_t rx_index_ = 0;  // the bit of the next sample: 0, then the stop bit
  // The times the line changed level since the start bit began.
  std::vector<Cycles> rx_edges_;
  TimedEvent rx_event_;
  std::string received_;
  std::string line_;
  Cycles line_start_ = 0;
  uint64_t framing_errors_ = 0;
  std::vector<ByteCallback> byte_callbacks_;

  // Typing to the chip: bit n of a run of back-to-back bytes starts at After(origin, 2n).
  std::string tx_queue_;
  size_t tx_next_ = 0;
  bool tx_busy_ = false;
  Cycles tx_origin_ = 0;
  uint64_t tx_bit_ = 0;
  TimedEvent tx_event_;
};

}  // namespace sim
