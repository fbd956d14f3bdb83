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
// answer, else what its mode gives: the default answer, a random byte from its seeded
// generator, or nothing at all) and drives its first bit at once, so it is on the
// line whether the clock's first falling edge comes before, with or after the select;
// the transfer ends at the eighth rising edge, when the byte is complete, and only then
// is a scripted answer used up. Further bytes in the same selection follow the same
// way. SS rising in the middle of a byte drops that byte (counted in
// aborted_transfers(), not recorded). The follower drives its output only while
// selected. Before the first fall of SS it is not selected, whatever the level of the
// select pin (it floats low at power-on until the leader drives it).
//
// A silent follower never drives its output. The board has no resistor on the line and
// the leader's firmware turns on neither the pull-up nor the pull-down of SDI1 (RB8), so
// the line floats: it keeps the last level it had (0 from power-on, as the pads model
// a floating pin), and the leader reads that bit eight times: 0x00 from a follower
// silent since power-on, 0x00 or 0xFF from one gone silent after answering (the last bit
// of its last answer).
//
// Each complete transfer is recorded (time of its last sampling edge, the byte
// received, the level of the line at each of the leader's sampling edges) and added to
// the trace as an "answer" record (what the follower drove, and why) followed by an
// "spi" record (what the leader read). Only the latest kKeptTransfers are kept, so that
// a run of any length stays in bounded memory (the query alone comes every 100 ms); the
// trace has every one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "sim/chip/board_side.h"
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
    uint8_t miso;  // the line at the leader's sampling edges: the answer, or the idle level
    friend bool operator==(const Transfer&, const Transfer&) = default;
  };
  using TransferCallback = std::function<void(const Transfer& transfer)>;

  // Where an unscripted transfer's answer comes from.
  enum class Mode : uint8_t {
    kAnswer,   // the default answer byte
    kSilent,   // nothing: the line is left floating
    kGarbage,  // a random byte per transfer, from the seed
  };

  Follower(const BoardSide& board, Wiring wiring, uint64_t seed = 1);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // -- answers -----------------------------------------------------------------------
  // The answer of every transfer that has no scripted answer (and Mode::kAnswer).
  void SetDefaultAnswer(uint8_t answer) {
    default_answer_ = answer;
    mode_ = Mode::kAnswer;
  }
  uint8_t default_answer() const { return default_answer_; }
  // What transfers without a scripted answer get; kAnswer: the default answer.
  void SetMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }
  // `answer` for the next `count` transfers, after the answers queued before it.
  void QueueAnswer(uint8_t answer, uint32_t count = 1);
  // One answer per transfer, in order, after the answers queued before them.
  void QueueScript(const std::vector<uint8_t>& answers);
  void ClearAnswers() { script_.clear(); }
  // Transfers still to be answered from the script.
  uint64_t scripted_answers() const;

  // -- what happened -----------------------------------------------------------------
  static constexpr size_t kKeptTransfers = 65536;  // 1 MiB; 1.8 h of queries alone
  // The latest kKeptTransfers, in order.
  const std::deque<Transfer>& transfers() const { return transfers_; }
  uint64_t transfer_count() const { return transfer_count_; }  // every one, kept or not
  // The last transfer whose byte from the leader was not the query, kept or not.
  const std::optional<Transfer>& last_command() const { return last_command_; }
  // The leader's bytes of the transfers kept, in order.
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
  trace::Answer::Source ChooseAnswer();
  void Complete(Cycles time);

  BoardSide board_;
  Wiring wiring_;
  Pins& pins_;
  Pins::WatchId select_watch_;
  Pins::WatchId clock_watch_;
  uint8_t default_answer_ = 0x00;
  Mode mode_ = Mode::kAnswer;
  std::mt19937_64 random_;
  std::deque<Scripted> script_;
  std::deque<Transfer> transfers_;
  uint64_t transfer_count_ = 0;
  std::optional<Transfer> last_command_;
  std::vector<TransferCallback> callbacks_;
  uint64_t aborted_ = 0;

  bool selected_ = false;
  uint8_t answer_ = 0;   // the byte going out
  trace::Answer::Source source_ = trace::Answer::Source::kDefault;
  uint8_t shift_in_ = 0;
  uint8_t line_in_ = 0;  // the follower's output line, as the leader samples it
  int bits_in_ = 0;      // bits of the leader's byte sampled so far
};

}  // namespace sim
