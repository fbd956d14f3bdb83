// The follower board as the leader sees it: an SPI slave on the leader's SPI 1 pins
// that exchanges one byte per transfer.
//
// Wiring (leader side, from the board's pin map: sim/board/board_wiring.h): SS1, SCK1,
// the leader's SDO1 (the follower's input) and SDI1 (its output). SPI mode 3: the clock idles
// high, the leader moves its data on the falling edge and samples on the rising edge,
// so the follower samples the leader's bit on each rising edge and puts its next bit
// out on each falling edge, most significant bit first.
//
// A transfer starts when SS falls: the follower chooses its answer (the next scripted
// answer, else the default answer) and drives its first bit at once, so it is on the
// line whether the clock's first falling edge comes before, with or after the select;
// the transfer ends at the eighth rising edge, when the byte is complete, and only then
// is a scripted answer used up. Further bytes in the same selection follow the same
// way. SS rising in the middle of a byte drops that byte (counted in
// aborted_transfers(), not recorded). The follower drives its output only while
// selected. Before the first fall of SS it is not selected, whatever the level of the
// select pin (it floats low at power-on until the leader drives it).
//
// Each complete transfer is recorded (time of its last sampling edge, the byte
// received, the byte sent back) and added to the trace as an "spi" record.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/devices/board_side.h"
#include "sim/peripherals/pin.h"
#include "sim/peripherals/pins.h"

namespace sim {

class Follower {
 public:
  struct Wiring {
    Pin select;       // SS1, active low
    Pin clock;        // SCK1
    Pin from_leader;  // the leader's SDO1
    Pin to_leader;    // the leader's SDI1
  };
  struct Transfer {
    Cycles time;
    uint8_t mosi;  // the byte the leader sent
    uint8_t miso;  // the byte the follower answered
    friend bool operator==(const Transfer&, const Transfer&) = default;
  };
  using TransferCallback = std::function<void(const Transfer& transfer)>;

  Follower(const BoardSide& board, Wiring wiring);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // -- answers -----------------------------------------------------------------------
  // The answer of every transfer that has no scripted answer.
  void SetDefaultAnswer(uint8_t answer) { default_answer_ = answer; }
  uint8_t default_answer() const { return default_answer_; }
  // `answer` for the next `count` transfers, after the answers queued before it.
  void QueueAnswer(uint8_t answer, uint32_t count = 1);
  void ClearAnswers() { script_.clear(); }
  // Transfers still to be answered from the script.
  uint64_t scripted_answers() const;

  // -- what happened -----------------------------------------------------------------
  const std::vector<Transfer>& transfers() const { return transfers_; }
  // The leader's bytes, in order.
  std::vector<uint8_t> received() const;
  uint64_t aborted_transfers() const { return aborted_; }
  bool selected() const { return selected_; }
  void OnTransfer(TransferCallback callback) { callbacks_.push_back(std::move(callback)); }

 private:
  struct Scripted {
    uint8_t answer;
    uint32_t count;
  };

  void OnSelect(bool level, Cycles time);
  void OnClock(bool level, Cycles time);
  void BeginByte();
  void DriveBit();
  void Complete(Cycles time);

  BoardSide board_;
  Wiring wiring_;
  Pins& pins_;
  Pins::WatchId select_watch_;
  Pins::WatchId clock_watch_;
  uint8_t default_answer_ = 0x00;
  std::deque<Scripted> script_;
  std::vector<Transfer> transfers_;
  std::vector<TransferCallback> callbacks_;
  uint64_t aborted_ = 0;

  bool selected_ = false;
  uint8_t answer_ = 0;   // the byte going out
  bool answer_scripted_ = false;
  uint8_t shift_in_ = 0;
  int bits_in_ = 0;      // bits of the leader's byte sampled so far
};

}  // namespace sim
