/*
 * Pin watches drive the whole exchange: a select fall or a finished byte prepares the next answer,
 * falling clock edges put its bits out, and rising edges sample both data lines until eight bits
 * complete a transfer. One bit counter serves both directions, counting the bits sampled and
 * picking the bit to drive. Completion updates the script and the records before the next answer
 * is chosen, so that order must hold.
 */
#include "sim/devices/follower.h"

#include "board/follower_link.h"

namespace sim {

Follower::Follower(const BoardSide& board, Wiring wiring, uint64_t seed)
    : board_(board), wiring_(wiring), pins_(board.pins), random_(seed) {
  select_watch_ = pins_.Watch(wiring_.select, [this](bool level, Cycles time) { OnSelect(level, time); });
  clock_watch_ = pins_.Watch(wiring_.clock, [this](bool level, Cycles time) { OnClock(level, time); });
}

Follower::~Follower() {
  pins_.Unwatch(select_watch_);
  pins_.Unwatch(clock_watch_);
  if (selected_) pins_.Release(wiring_.to_leader);
}

void Follower::QueueAnswer(uint8_t answer, uint32_t count) {
  if (count > 0) script_.push_back({answer, count});
}

void Follower::QueueScript(const std::vector<uint8_t>& answers) {
  for (const uint8_t answer : answers) {
    // Equal neighbours share one entry: 5, 5, 7 on an empty script becomes {5, 2}, {7, 1}. A full
    // count starts a new entry instead of wrapping to 0.
    if (!script_.empty() && script_.back().answer == answer && script_.back().count < UINT32_MAX) {
      ++script_.back().count;
    } else {
      script_.push_back({answer, 1});
    }
  }
}

uint64_t Follower::scripted_answers() const {
  uint64_t total = 0;
  for (const Scripted& entry : script_) total += entry.count;
  return total;
}

std::vector<uint8_t> Follower::received() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(transfers_.size());
  for (const Transfer& transfer : transfers_) bytes.push_back(transfer.mosi);
  return bytes;
}

// -- the link -------------------------------------------------------------------------------

void Follower::OnSelect(bool level, Cycles) {
  if (!level) {
    selected_ = true;
    BeginByte();
    return;
  }
  if (!selected_) return;
  selected_ = false;
  // The count is back at 0 after each whole byte, so a nonzero value means a byte cut short; its
  // scripted answer stays queued.
  if (bits_in_ > 0) ++aborted_;
  bits_in_ = 0;
  pins_.Release(wiring_.to_leader);
}

void Follower::OnClock(bool level, Cycles time) {
  if (!selected_) return;
  if (!level) {  // falling: the next bit goes out
    DriveBit();
    return;
  }
  shift_in_ = static_cast<uint8_t>(shift_in_ << 1 | (pins_.Level(wiring_.from_leader) ? 1u : 0u));
  line_in_ = static_cast<uint8_t>(line_in_ << 1 | (pins_.Level(wiring_.to_leader) ? 1u : 0u));
  if (++bits_in_ < 8) return;
  Complete(time);
  BeginByte();
}

void Follower::BeginByte() {
  bits_in_ = 0;
  shift_in_ = 0;
  line_in_ = 0;
  source_ = ChooseAnswer();
  DriveBit();
}

trace::Answer::Source Follower::ChooseAnswer() {
  using Source = trace::Answer::Source;
  if (!script_.empty()) {
    answer_ = script_.front().answer;
    return Source::kScript;
  }
  switch (mode_) {
    case Mode::kSilent: return Source::kSilent;
    case Mode::kGarbage:
      // The top byte: the same sequence from a seed with any standard library.
      answer_ = static_cast<uint8_t>(random_() >> 56);
      return Source::kGarbage;
    case Mode::kAnswer: break;
  }
  answer_ = default_answer_;
  return Source::kDefault;
}

void Follower::DriveBit() {
  if (source_ == trace::Answer::Source::kSilent) return;
  // With no bits sampled this picks bit 7, so the first falling edge drives the same bit again;
  // after three samples it picks bit 4.
  pins_.Drive(wiring_.to_leader, ((answer_ >> (7 - bits_in_)) & 1u) != 0);
}

void Follower::Complete(Cycles time) {
  using Source = trace::Answer::Source;
  // The script is tested again because ClearAnswers() may have emptied it after this byte's answer
  // was chosen.
  if (source_ == Source::kScript && !script_.empty() && --script_.front().count == 0) script_.pop_front();
  const Transfer transfer{time, shift_in_, line_in_};
  transfers_.push_back(transfer);
  if (transfers_.size() > kKeptTransfers) transfers_.pop_front();
  ++transfer_count_;
  if (transfer.mosi != board::follower::kQuery) last_command_ = transfer;
  board_.trace.Add(time, trace::Answer{source_ == Source::kSilent ? std::nullopt : std::optional<uint8_t>(answer_), source_});
  board_.trace.Add(time, trace::Spi{transfer.mosi, transfer.miso});
  // Callbacks run before OnClock() begins the next byte, so an answer queued in one can already
  // serve that byte.
  for (const TransferCallback& callback : callbacks_) callback(transfer);
}

}  // namespace sim
