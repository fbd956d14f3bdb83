#include "sim/devices/follower.h"

#include "sim/peripherals/peripherals.h"

namespace sim {

Follower::Follower(Chip& chip, Wiring wiring) : chip_(chip), wiring_(wiring) {
  Pins& pins = chip_.peripherals().pins();
  pins.Drive(wiring_.to_leader, true);
  select_watch_ = pins.Watch(wiring_.select, [this](bool level, Cycles time) { OnSelect(level, time); });
  clock_watch_ = pins.Watch(wiring_.clock, [this](bool level, Cycles) { OnClock(level); });
}

Follower::~Follower() {
  Pins& pins = chip_.peripherals().pins();
  pins.Unwatch(select_watch_);
  pins.Unwatch(clock_watch_);
  pins.Release(wiring_.to_leader);
}

void Follower::QueueAnswer(uint8_t answer, uint32_t count) {
  if (count > 0) script_.emplace_back(answer, count);
}

void Follower::OnSelect(bool level, Cycles time) {
  if (!level && !selected_) {
    selected_ = true;
    select_time_ = time;
    bits_in_ = bits_out_ = 0;
    received_ = 0;
    answer_ = default_answer_;
    if (!script_.empty()) {
      answer_ = script_.front().first;
      if (--script_.front().second == 0) script_.pop_front();
    }
    // The first bit goes out with the select, so it is there whether the clock's first
    // falling edge comes at the same instant (before or after this) or later.
    Pins& pins = chip_.peripherals().pins();
    pins.Drive(wiring_.to_leader, (answer_ & 0x80u) != 0);
    bits_out_ = 1;
    first_fall_seen_ = !pins.Level(wiring_.clock);
    return;
  }
  if (level && selected_) {
    selected_ = false;
    chip_.peripherals().pins().Drive(wiring_.to_leader, true);
    if (bits_in_ < 8) return;  // not a whole byte: nothing was exchanged
    transfers_.push_back({select_time_, received_, answer_});
    chip_.log().Add(select_time_, "spi", {{"mosi", received_}, {"miso", answer_}});
  }
}

void Follower::OnClock(bool level) {
  if (!selected_) return;
  Pins& pins = chip_.peripherals().pins();
  if (!level) {
    // Falling edge: the next bit of the answer, most significant first; the first
    // falling edge belongs to the bit already driven at the select.
    if (!first_fall_seen_) {
      first_fall_seen_ = true;
      return;
    }
    if (bits_out_ < 8) pins.Drive(wiring_.to_leader, ((answer_ >> (7 - bits_out_)) & 1u) != 0);
    ++bits_out_;
  } else if (bits_in_ < 8) {
    // Rising edge: the leader's bit is stable.
    received_ = static_cast<uint8_t>((received_ << 1) | (pins.Level(wiring_.from_leader) ? 1u : 0u));
    ++bits_in_;
  }
}

}  // namespace sim
