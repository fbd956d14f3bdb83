#include "sim/board/game_timeline.h"

#include <algorithm>

#include "board/follower_link.h"

namespace sim {

namespace command = board::follower;

namespace {

// LeaderService prints this line, sends its 0x02 and re-arms the dunk; a console key
// sends 0x02 without either.
constexpr char kDunkModeLine[] = "send HW_DUNKMODE to follower\r\n";
// The byte goes out at once, while the line may wait for the lines before it on the UART.
constexpr uint64_t kLineNearByteNs = 50'000'000;
// The dunk's 0x05 comes when its 1.5 s hold is over.
constexpr uint64_t kCompleteFromNs = 1'400'000'000, kCompleteToNs = 1'600'000'000;

// The dunks the game started: armed on entering Dunking and by each of the leader's own
// 0x02, a dunk starts at the first 0x04 answer while armed; the game end or a reset
// (the firmware starts again in GameIdle) ends the reading.
std::vector<GameTimeline::Dunk> ReadDunks(const GameTimeline& run, const std::vector<uint64_t>& dunk_mode_lines) {
  std::vector<GameTimeline::Dunk> dunks;
  if (!run.phases.dunking) return dunks;
  const uint64_t from = *run.phases.dunking;
  uint64_t until = run.phases.end.value_or(UINT64_MAX);
  for (const uint64_t reset : run.resets) {
    if (reset > from) until = std::min(until, reset);
  }
  auto leaders_own = [&](uint64_t ns) {
    return std::any_of(dunk_mode_lines.begin(), dunk_mode_lines.end(),
                       [&](uint64_t line) { return (line > ns ? line - ns : ns - line) <= kLineNearByteNs; });
  };
  bool armed = true;
  for (const GameTimeline::Transfer& transfer : run.transfers) {
    if (transfer.ns < from) continue;
    if (transfer.ns > until) break;
    if (transfer.mosi == command::kDunkMode && leaders_own(transfer.ns)) armed = true;
    if (transfer.miso == command::kTargetReached && armed) {
      dunks.push_back({transfer.ns, std::nullopt});
      armed = false;
    }
  }
  for (GameTimeline::Dunk& dunk : dunks) {
    const std::optional<uint64_t> complete = run.FirstSent(command::kDunkComplete, dunk.start_ns + kCompleteFromNs);
    if (complete && *complete <= dunk.start_ns + kCompleteToNs && *complete <= until) dunk.complete_ns = complete;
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
  std::vector<uint64_t> dunk_mode_lines;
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
      run.console.push_back({ns, console->text});
      if (!run.team && (console->text == "RED\r\n" || console->text == "BLUE\r\n")) {
        run.team = GameTimeline::Team{ns, console->text[0] == 'B'};
      }
      if (console->text == kDunkModeLine) dunk_mode_lines.push_back(ns);
    }
  }
  GameTimeline::Phases& phases = run.phases;
  phases.start = run.FirstSent(command::kGameStart);
  if (phases.start) {
    phases.loading = run.FirstSent(command::kBeacon, *phases.start);
    if (phases.loading) phases.dunking = run.FirstSent(command::kDunkMode, *phases.loading);
    phases.end = run.FirstSent(command::kGameEnd, *phases.start);
  }
  run.dunks = ReadDunks(run, dunk_mode_lines);
  return run;
}

}  // namespace sim
