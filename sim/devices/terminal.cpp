#include "sim/devices/terminal.h"

namespace sim {
namespace {
constexpr uint32_t kDataBits = 8;
constexpr uint32_t kFrameBits = 10;  // start, 8 data, stop
}  // namespace

Terminal::Terminal(const BoardSide& board, Config config)
    : board_(board),
      config_(config),
      rx_event_(board.scheduler, [this] { OnSample(); }),
      tx_event_(board.scheduler, [this] { SendNextBit(); }) {
  Pins& pins = board_.pins;
  watch_ = pins.Watch(config_.listen, [this](bool level, Cycles) { OnLine(level); });
  pins.Drive(config_.drive, true);
}

Terminal::~Terminal() {
  Pins& pins = board_.pins;
  pins.Unwatch(watch_);
  pins.Release(config_.drive);
}

Cycles Terminal::After(Cycles origin, uint64_t half_bits) const {
  return origin + half_bits * board_.clocks.sysclk_hz / (2ull * config_.baud);
}

std::string Terminal::Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

// -- from the chip -------------------------------------------------------------------------

void Terminal::OnLine(bool level) {
  if (rx_busy_ || level) return;
  rx_busy_ = true;
  rx_start_ = board_.now();
  rx_index_ = 0;
  rx_byte_ = 0;
  rx_event_.ScheduleAt(After(rx_start_, 1));
}

void Terminal::OnSample() {
  const bool level = board_.pins.Level(config_.listen);
  if (rx_index_ == 0 && level) {  // not a start bit after all
    rx_busy_ = false;
    return;
  }
  if (rx_index_ >= 1 && rx_index_ <= kDataBits) rx_byte_ |= (level ? 1u : 0u) << (rx_index_ - 1);
  if (rx_index_ == kFrameBits - 1) {
    rx_busy_ = false;
    if (!level) ++framing_errors_;
    Deliver(static_cast<uint8_t>(rx_byte_), rx_start_);
    return;
  }
  ++rx_index_;
  rx_event_.ScheduleAt(After(rx_start_, 2 * rx_index_ + 1));
}

void Terminal::Deliver(uint8_t byte, Cycles start) {
  received_.push_back(static_cast<char>(byte));
  if (line_.empty()) line_start_ = start;
  line_.push_back(static_cast<char>(byte));
  if (byte == '\n') Flush();
  for (size_t i = 0; i < byte_callbacks_.size(); ++i) byte_callbacks_[i](byte, start);
}

void Terminal::Flush() {
  if (line_.empty()) return;
  board_.trace.Add(line_start_, trace::Console{Latin1ToUtf8(line_)});
  line_.clear();
}

// -- to the chip ----------------------------------------------------------------------------

void Terminal::Type(std::string_view bytes) {
  tx_queue_.append(bytes);
  if (tx_busy_ || !typing()) return;
  tx_busy_ = true;
  tx_origin_ = board_.now();
  tx_bit_ = 0;
  SendNextBit();
}

void Terminal::SendNextBit() {
  const uint64_t in_frame = tx_bit_ % kFrameBits;
  if (in_frame == 0 && tx_bit_ > 0) ++tx_next_;  // the last byte's stop bit is over
  if (in_frame == 0 && !typing()) {
    tx_busy_ = false;
    tx_queue_.clear();
    tx_next_ = 0;
    return;
  }
  const auto byte = static_cast<uint8_t>(tx_queue_[tx_next_]);
  bool level = true;  // stop bit
  if (in_frame == 0) {
    level = false;
    board_.trace.Add(board_.now(), trace::Key{byte});
  } else if (in_frame <= kDataBits) {
    level = ((byte >> (in_frame - 1)) & 1u) != 0;
  }
  board_.pins.Drive(config_.drive, level);
  ++tx_bit_;
  tx_event_.ScheduleAt(After(tx_origin_, 2 * tx_bit_));
}

}  // namespace sim
