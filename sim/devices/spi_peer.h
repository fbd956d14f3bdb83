// A board device on an SPI bus as a slave: it watches slave select, the clock and the
// master's data out, drives the master's data in, and exchanges one word per transfer.
//
// Mode 0-3 as usual (CPOL = idle clock level, CPHA = 1: data changes on the leading
// edge and is sampled on the trailing one; CPHA = 0: the first bit is out when SS
// falls, sampling on the leading edge). Selected while SS is low (or always, without
// an SS pin). Each word is recorded when its last bit is sampled; the next word of the
// same selection starts at once. The word sent in each transfer comes from the reply
// queue, or the default reply when the queue is empty. The data line is released
// while the device is not selected. The default mode is 3, with 8-bit words.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/chip/board_side.h"
#include "sim/peripherals/pin.h"
#include "sim/peripherals/pins.h"

namespace sim {

class SpiPeer {
 public:
  struct Config {
    std::optional<Pin> ss;
    Pin sck;
    Pin mosi;  // the chip's SDO
    Pin miso;  // the chip's SDI
    int mode = 3;
    int bits = 8;
  };
  struct Transfer {
    uint32_t received;  // from the master
    uint32_t sent;      // to the master
    Cycles start;       // selection, or the end of the previous word of the selection
    Cycles end;         // the sampling edge of the last bit
  };
  using TransferCallback = std::function<void(const Transfer& transfer)>;

  SpiPeer(const BoardSide& board, Config config);
  ~SpiPeer();
  SpiPeer(const SpiPeer&) = delete;
  SpiPeer& operator=(const SpiPeer&) = delete;

  void QueueReply(uint32_t word) { replies_.push_back(word); }
  void set_default_reply(uint32_t word) { default_reply_ = word; }
  void OnTransfer(TransferCallback callback) { callbacks_.push_back(std::move(callback)); }

  const std::vector<Transfer>& transfers() const { return transfers_; }
  // Selections that ended in the middle of a word.
  uint64_t partial_words() const { return partial_words_; }
  bool selected() const { return selected_; }

 private:
  bool cpol() const { return (config_.mode & 2) != 0; }
  bool cpha() const { return (config_.mode & 1) != 0; }
  uint32_t mask() const { return config_.bits >= 32 ? 0xFFFFFFFFu : (1u << config_.bits) - 1u; }
  void OnSelect(bool level, Cycles time);
  void OnClock(bool level, Cycles time);
  void BeginWord(Cycles time);
  void DriveTopBit();

  Pins& pins_;
  Config config_;
  std::vector<Pins::WatchId> watches_;
  std::deque<uint32_t> replies_;
  uint32_t default_reply_ = 0;
  std::vector<TransferCallback> callbacks_;
  std::vector<Transfer> transfers_;
  uint64_t partial_words_ = 0;

  bool selected_ = false;
  uint32_t out_ = 0;       // the word going out, shifted left as bits leave
  uint32_t sent_ = 0;
  uint32_t in_ = 0;
  int bits_in_ = 0;
  bool fresh_word_ = false;  // its top bit is not on the line yet
  Cycles word_start_ = 0;
};

}  // namespace sim
