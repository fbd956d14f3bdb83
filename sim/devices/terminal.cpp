#include "sim/devices/terminal.h"

namespace sim {
namespace {
constexpr uint32_t kDataBits = 8;
constexpr uint32_t kFrameBits = 10;  // start, 8 data, stop
}  // namespace

Terminal::Terminal(const BoardSide& board, Config config)
    : board_(board),
      config_(config),
      rx_event_(board.scheduler, [this] { OnSample(); }, EventKind::kTerminalReceive),
      tx_event_(board.scheduler, [this] { SendNextBit(); }, EventKind::kTerminalTransmit) {
  rx_edges_.reserve(2 * kFrameBits);  // a frame has at most 10 changes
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
  // Counting in half bits makes bit edges even and bit centres odd. Multiplying first keeps the
  // rounding below one cycle: at 48 MHz and 115200 baud, 19 half bits are 3958 cycles (3958.33).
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
      // Two bytes suffice for 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

// -- from the chip -------------------------------------------------------------------------

// A frame takes two events: the middle of the start bit (a start bit gone by then was a
// glitch) and the middle of the stop bit, where the data bits are read back from the
// line's changes in between.
void Terminal::OnLine(bool level) {
  if (rx_busy_) {
    rx_edges_.push_back(board_.now());
    return;
  }
  if (level) return;
  rx_busy_ = true;
  rx_start_ = board_.now();
  rx_index_ = 0;
  rx_edges_.clear();
  rx_event_.ScheduleAt(After(rx_start_, 1));
}

void Terminal::OnSample() {
  const bool level = board_.pins.Level(config_.listen);
  if (rx_index_ == 0) {
    if (level) {  // not a start bit after all
      rx_busy_ = false;
      return;
    }
    rx_index_ = kFrameBits - 1;
    rx_event_.ScheduleAt(After(rx_start_, 2 * rx_index_ + 1), After(rx_start_, 2 * rx_index_ - 1));
    return;
  }
  // The line went low at the start bit's beginning; each change since toggled it. A
  // change at a sample's own time comes after the sample, as the sampling event was
  // scheduled first.
  uint32_t byte = 0;
  size_t edge = 0;
  bool bit = false;
  for (uint32_t k = 1; k <= kDataBits; ++k) {
    const Cycles sample = After(rx_start_, 2 * k + 1);
    while (edge < rx_edges_.size() && rx_edges_[edge] < sample) bit = !bit, ++edge;
    byte |= (bit ? 1u : 0u) << (k - 1);
  }
  rx_busy_ = false;
  if (!level) ++framing_errors_;
  Deliver(static_cast<uint8_t>(byte), rx_start_);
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
  // Bytes already sent go, so that the queue holds only what waits (a long session types
  // without end).
  if (tx_next_ >= 4096 && 2 * tx_next_ >= tx_queue_.size()) {
    tx_queue_.erase(0, tx_next_);
    tx_next_ = 0;
  }
  tx_queue_.append(bytes);
  if (tx_busy_ || !typing()) return;
  tx_busy_ = true;
  tx_origin_ = board_.now();
  tx_bit_ = 0;
  SendNextBit();
}

// Bit `in_frame` of a frame of `byte`: start 0, data bits LSB first, stop 1.
static bool FrameBit(uint8_t byte, uint64_t in_frame) {
  if (in_frame == 0) return false;
  if (in_frame <= kDataBits) return ((byte >> (in_frame - 1)) & 1u) != 0;
  return true;
}

// Acts where the line changes level and at the end of each frame (the next byte's start
// bit, or the end of typing).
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
  const bool level = FrameBit(byte, in_frame);
  if (in_frame == 0) board_.trace.Add(board_.now(), trace::Key{byte});
  board_.pins.Drive(config_.drive, level);
  uint64_t next = in_frame + 1;
  while (next < kFrameBits && FrameBit(byte, next) == level) ++next;
  tx_bit_ += next - in_frame;
  tx_event_.ScheduleAt(After(tx_origin_, 2 * tx_bit_), After(tx_origin_, 2 * (tx_bit_ - 1)));
}

}  // namespace sim
