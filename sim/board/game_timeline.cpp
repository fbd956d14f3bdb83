#include "sim/board/game_timeline.h"

#include <algorithm>

#include "board/follower_link.h"

namespace sim {

namespace command = board::follower;

std::vector<const GameTimeline::Transfer*> GameTimeline::Sent(uint8_t mosi) const {
  std::vector<const Transfer*> sent;
  for (const Transfer& transfer : transfers) {
    if (transfer.mosi == mosi) sent.push_back(&transfer);
  }
  return sent;
}

std::optional<uint64_t> GameTimeline::FirstSent(uint8_t mosi, uint64_t from_ns) const {
  for (const Transfer& transfer : transfers) {
    if (transfer.mosi == mosi && transfer.ns >= from_ns) return transfer.ns;
  }
  return std::nullopt;
}

int GameTimeline::CountSent(uint8_t mosi) const {
  return static_cast<int>(std::count_if(transfers.begin(), transfers.end(),
                                        [mosi](const Transfer& transfer) { return transfer.mosi == mosi; }));
}

int GameTimeline::Commands() const {
  return static_cast<int>(transfers.size()) - CountSent(command::kQuery);
}

GameTimeline ReadTimeline(const std::vector<TraceRecord>& records, const ClockTree& clocks) {
  GameTimeline run;
  for (const TraceRecord& record : records) {
    const uint64_t ns = clocks.Nanoseconds(record.time);
    if (const auto* spi = record.As<trace::Spi>()) {
      run.transfers.push_back({ns, spi->mosi, spi->miso});
    } else if (const auto* servo = record.As<trace::Servo>()) {
      if (servo->channel > 0 && servo->channel < static_cast<int>(run.servo.size())) {
        run.servo[static_cast<size_t>(servo->channel)].push_back({ns, servo->width_us});
      }
    } else if (const auto* led = record.As<trace::Led>()) {
      run.eyes.push_back({ns, led->red, led->blue});
    } else if (const auto* button = record.As<trace::Button>()) {
      run.buttons.push_back({ns, button->name, button->pressed});
    } else if (const auto* beacon = record.As<trace::Beacon>()) {
      run.beacon.push_back({ns, beacon->hz});
    } else if (record.Is<trace::Reset>()) {
      run.resets.push_back(ns);
    } else if (const auto* line = record.As<trace::Console>()) {
      run.console.push_back({ns, line->text});
    }
  }
  GameTimeline::Phases& phases = run.phases;
  phases.start = run.FirstSent(command::kGameStart);
  if (phases.start) {
    phases.loading = run.FirstSent(command::kBeacon, *phases.start);
    if (phases.loading) phases.dunking = run.FirstSent(command::kDunkMode, *phases.loading);
    phases.end = run.FirstSent(command::kGameEnd, *phases.start);
  }
  return run;
}

}  // namespace sim
