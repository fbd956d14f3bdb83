#include "sim/board/game_timeline.h"

#include <algorithm>

#include "board/follower_link.h"

namespace sim {

namespace command = board::follower;

namespace {

constexpr int kDunkChannel = 4;
constexpr double kDunkOutAboveUs = 1375;          // between rest (500 us) and out (2250 us)
constexpr uint64_t kAnswerToServoNs = 50'000'000;  // the servo's next 20 ms period, measured at its end
constexpr uint64_t kDunkHoldLimitNs = 1'600'000'000;

// The transfers and the dunk servo's widths read; the dunks the game started.
std::vector<GameTimeline::Dunk> ReadDunks(const GameTimeline& run) {
  std::vector<GameTimeline::Dunk> dunks;
  if (!run.phases.dunking) return dunks;
  const std::vector<GameTimeline::Width>& widths = run.servo[kDunkChannel];
  for (size_t i = 0; i < widths.size(); ++i) {
    const GameTimeline::Width& width = widths[i];
    const bool goes_out = width.us > kDunkOutAboveUs && (i == 0 || widths[i - 1].us <= kDunkOutAboveUs);
    if (!goes_out || width.ns < *run.phases.dunking || (run.phases.end && width.ns > *run.phases.end)) continue;
    const bool after_target = std::any_of(run.transfers.begin(), run.transfers.end(), [&](const GameTimeline::Transfer& t) {
      return t.miso == command::kTargetReached && t.ns <= width.ns && width.ns - t.ns <= kAnswerToServoNs;
    });
    if (after_target) dunks.push_back({width.ns, std::nullopt});
  }
  for (size_t k = 0; k < dunks.size(); ++k) {
    const uint64_t until = std::min(dunks[k].start_ns + kDunkHoldLimitNs, k + 1 < dunks.size() ? dunks[k + 1].start_ns : UINT64_MAX);
    const auto reset = std::find_if(run.resets.begin(), run.resets.end(), [&](uint64_t ns) { return ns > dunks[k].start_ns; });
    const std::optional<uint64_t> complete = run.FirstSent(command::kDunkComplete, dunks[k].start_ns);
    if (complete && *complete <= until && (reset == run.resets.end() || *complete < *reset)) dunks[k].complete_ns = complete;
  }
  return dunks;
}

}  // namespace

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

int GameTimeline::CompletedDunks() const {
  return static_cast<int>(std::count_if(dunks.begin(), dunks.end(), [](const Dunk& dunk) { return dunk.complete_ns.has_value(); }));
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
    } else if (const auto* console = record.As<trace::Console>()) {
      if (!run.team && (console->text == "RED\r\n" || console->text == "BLUE\r\n")) {
        run.team = GameTimeline::Team{ns, console->text[0] == 'B'};
      }
    }
  }
  GameTimeline::Phases& phases = run.phases;
  phases.start = run.FirstSent(command::kGameStart);
  if (phases.start) {
    phases.loading = run.FirstSent(command::kBeacon, *phases.start);
    if (phases.loading) phases.dunking = run.FirstSent(command::kDunkMode, *phases.loading);
    phases.end = run.FirstSent(command::kGameEnd, *phases.start);
  }
  run.dunks = ReadDunks(run);
  return run;
}

}  // namespace sim
