/*
 * Exchanges words with an SPI master from pin watches. Selection loads a word, then clock edges
 * alternate between putting out a bit and sampling one; the last sample stores the transfer and
 * loads the next word before the callbacks run.
 */
#include "sim/devices/spi_peer.h"

namespace sim {

SpiPeer::SpiPeer(const BoardSide& board, Config config) : pins_(board.pins), config_(config) {
  watches_.push_back(pins_.Watch(config_.sck, [this](bool level, Cycles time) { OnClock(level, time); }));
  if (config_.ss) {
    watches_.push_back(pins_.Watch(*config_.ss, [this](bool level, Cycles time) { OnSelect(level, time); }));
    // With SS already low there is no falling edge to wait for, so the selection starts here.
    if (!pins_.Level(*config_.ss)) OnSelect(false, board.now());
  } else {
    OnSelect(false, board.now());
  }
}

SpiPeer::~SpiPeer() {
  for (Pins::WatchId id : watches_) pins_.Unwatch(id);
}

void SpiPeer::OnSelect(bool level, Cycles time) {
  if (level) {
    if (!selected_) return;
    selected_ = false;
    if (bits_in_ > 0) ++partial_words_;
    pins_.Release(config_.miso);
    return;
  }
  if (selected_) return;
  selected_ = true;
  BeginWord(time);
  if (!cpha()) {  // the first bit must be on the line before the first edge
    DriveTopBit();
    fresh_word_ = false;
  }
}

// The next word's top bit goes out at the next output edge.
void SpiPeer::BeginWord(Cycles time) {
  bits_in_ = 0;
  in_ = 0;
  word_start_ = time;
  if (replies_.empty()) {
    sent_ = default_reply_ & mask();
  } else {
    sent_ = replies_.front() & mask();
    replies_.pop_front();
  }
  out_ = sent_;
  fresh_word_ = true;
}

void SpiPeer::DriveTopBit() { pins_.Drive(config_.miso, ((out_ >> (config_.bits - 1)) & 1u) != 0); }

void SpiPeer::OnClock(bool level, Cycles time) {
  if (!selected_) return;
  // In mode 3 the clock idles high, so the falling edge leads and drives, and the rising edge
  // samples.
  const bool leading = level != cpol();
  const bool sample_edge = cpha() ? !leading : leading;
  if (!sample_edge) {
    // A fresh word's top bit goes out unshifted; later edges shift first. With 8 bits, 0x40 goes
    // out low, then becomes 0x80 and goes out high.
    if (!fresh_word_) out_ = (out_ << 1) & mask();
    fresh_word_ = false;
    DriveTopBit();
    return;
  }
  in_ = ((in_ << 1) | (pins_.Level(config_.mosi) ? 1u : 0u)) & mask();
  if (++bits_in_ < config_.bits) return;
  const Transfer transfer{in_, sent_, word_start_, time};
  transfers_.push_back(transfer);
  BeginWord(time);
  // The next word has already taken its reply, so one queued in a callback serves a later word.
  for (const TransferCallback& callback : callbacks_) callback(transfer);
}

}  // namespace sim
