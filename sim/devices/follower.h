// The follower board as the leader's SPI slave, in SPI mode 3 (the clock idles high;
// the leader moves its data on the falling edge and samples on the rising edge), on the
// leader's SPI 1 pins: slave select, clock, the leader's data out (the follower's
// input) and the leader's data in (the follower's output).
//
// It answers one byte per transfer: the next scripted answer if any ("0x04 for the
// next three transfers"), else its default answer. Each transfer is recorded and
// becomes a {"kind": "spi", "mosi", "miso"} record when slave select rises.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/chip.h"
#include "sim/peripherals/pin.h"
#include "sim/peripherals/pins.h"

namespace sim {

class Follower {
 public:
  struct Wiring {
    Pin select;     // SS1, active low
    Pin clock;      // SCK1
    Pin from_leader;  // the leader's SDO
    Pin to_leader;    // the leader's SDI
  };
  struct Transfer {
    Cycles time;  // when slave select fell
    uint8_t mosi;
    uint8_t miso;
  };

  Follower(Chip& chip, Wiring wiring);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  void SetDefaultAnswer(uint8_t answer) { default_answer_ = answer; }
  // `answer` for the next `count` transfers, after the answers already queued.
  void QueueAnswer(uint8_t answer, uint32_t count);
  uint8_t default_answer() const { return default_answer_; }

  const std::vector<Transfer>& transfers() const { return transfers_; }

 private:
  void OnSelect(bool level, Cycles time);
  void OnClock(bool level);

  Chip& chip_;
  Wiring wiring_;
  Pins::WatchId select_watch_, clock_watch_;
  uint8_t default_answer_ = 0x00;
  std::deque<std::pair<uint8_t, uint32_t>> script_;
  std::vector<Transfer> transfers_;
  bool selected_ = false;
  Cycles select_time_ = 0;
  uint8_t answer_ = 0;
  uint8_t received_ = 0;
  int bits_in_ = 0;
  int bits_out_ = 0;
  bool first_fall_seen_ = false;
};

}  // namespace sim
