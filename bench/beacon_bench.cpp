// How the beacon reading does on weak beacons, over many seeds of the board (jitter and
// dropouts): the time the own team's beacon takes to align again after a loss, and
// whether the other team's ever aligns.
//
//   beacon_bench align --colour red --dropout 0.2 --seeds 200
//       per seed: the colour fixed, the game started, the beacon lost (0x08), then the
//       beacon again with that many pulses missed: the time from its first edge to the
//       0x01, as median, 99th percentile and maximum over the seeds
//   beacon_bench other --colour red --dropout 0.5 --seconds 60 --seeds 20 [--gap-every 100]
//       per seed: a blue team (the team of the other colour) lost, then the red beacon
//       for that long (with a gap of 11 ms every N ms: a restart of the reading each):
//       every 0x01 is a false alignment
//   --image ELF plays the image for the chip instead of the host firmware.
//
// Each seed's beacon frequency is drawn within the soak's range for its colour, with the
// soak's most jitter (red 3303 to 3363 Hz, 1.5 %; blue 879 to 939 Hz, 4 %).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board/follower_link.h"
#include "sim/board/leader_board.h"
#include "sim/soak/match_generator.h"

namespace {

using sim::kMs;

struct Setup {
  std::string firmware;
  std::string image;
  bool red = true;  // the colour of the beacon measured
  double dropout = 0;
};

std::unique_ptr<sim::LeaderBoard> MakeBoard(const Setup& setup, uint64_t seed) {
  std::string error;
  auto board = setup.image.empty() ? sim::LeaderBoard::Create(setup.firmware, {.seed = seed}, error)
                                   : sim::LeaderBoard::CreateFromImage(setup.image, {.seed = seed}, error);
  if (!board) std::fprintf(stderr, "beacon_bench: %s\n", error.c_str());
  return board;
}

sim::BeaconSensor::Signal BeaconOf(bool red, double dropout, uint64_t seed) {
  const sim::soak::SourceLimits limits = red ? sim::soak::kRedBeacon : sim::soak::kBlueBeacon;
  std::mt19937_64 random(seed * 7919 + (red ? 1 : 2));
  std::uniform_real_distribution<double> hz(limits.low_hz, limits.high_hz);
  return {.hz = hz(random), .jitter = limits.jitter, .dropout = dropout};
}

// The times of the 0x01 bytes sent from now on.
struct BeaconBytes {
  explicit BeaconBytes(sim::LeaderBoard& on) : board(on) {
    board.log().set_keep(false);
    board.log().Subscribe([this](const sim::TraceRecord& record) {
      const auto* spi = record.As<sim::trace::Spi>();
      if (spi != nullptr && spi->mosi == board::follower::kBeacon) {
        sent_ns.push_back(board.chip().clocks().Nanoseconds(record.time));
      }
    });
  }
  size_t After(uint64_t ns) const {
    return static_cast<size_t>(std::count_if(sent_ns.begin(), sent_ns.end(), [ns](uint64_t t) { return t >= ns; }));
  }
  sim::LeaderBoard& board;
  std::vector<uint64_t> sent_ns;
};

// Power-on, the team colour fixed by its own clean beacon, the game started, the beacon
// lost; returns false if the game did not get there.
bool ToALoss(sim::LeaderBoard& board, const BeaconBytes& bytes, bool team_red, uint64_t seed) {
  board.RunUntil(600 * kMs);
  board.beacon().Set(BeaconOf(team_red, 0, seed));
  board.RunFor(50 * kMs);
  board.load_button().PressFor(100 * kMs);
  board.RunFor(300 * kMs);
  board.beacon().Off();
  board.RunFor(250 * kMs);
  return bytes.After(0) >= 1;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

int Align(const Setup& setup, uint64_t first_seed, int seeds) {
  std::vector<double> ms;
  int never = 0;
  for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(seeds); ++seed) {
    auto board = MakeBoard(setup, seed);
    if (!board) return 2;
    BeaconBytes bytes(*board);
    if (!ToALoss(*board, bytes, setup.red, seed)) {
      std::fprintf(stderr, "beacon_bench: seed %llu: no 0x01 at the start\n", static_cast<unsigned long long>(seed));
      return 1;
    }
    const uint64_t from = board->now_ns();
    board->beacon().Set(BeaconOf(setup.red, setup.dropout, seed));
    std::optional<uint64_t> found;
    for (int step = 0; step < 1000 && !found; ++step) {
      board->RunFor(kMs);
      for (const uint64_t t : bytes.sent_ns) {
        if (t >= from) found = t;
      }
    }
    if (found) {
      ms.push_back(static_cast<double>(*found - from) / 1e6);
    } else {
      ++never;
    }
  }
  if (ms.empty()) {
    std::printf("%s %.0f %% missed: never aligned in %d seeds\n", setup.red ? "red" : "blue", 100 * setup.dropout, seeds);
    return 1;
  }
  std::printf("%s %.0f %% missed, %d seeds: aligned after median %.2f ms, p99 %.2f ms, max %.2f ms; not within 1 s: %d\n",
              setup.red ? "red" : "blue", 100 * setup.dropout, seeds, Percentile(ms, 0.5), Percentile(ms, 0.99),
              Percentile(ms, 1.0), never);
  return never == 0 ? 0 : 1;
}

int Other(const Setup& setup, uint64_t first_seed, int seeds, double seconds, int gap_every_ms) {
  long false_alignments = 0, restarts = 0;
  for (uint64_t seed = first_seed; seed < first_seed + static_cast<uint64_t>(seeds); ++seed) {
    auto board = MakeBoard(setup, seed);
    if (!board) return 2;
    BeaconBytes bytes(*board);
    if (!ToALoss(*board, bytes, !setup.red, seed)) {
      std::fprintf(stderr, "beacon_bench: seed %llu: no 0x01 at the start\n", static_cast<unsigned long long>(seed));
      return 1;
    }
    const uint64_t from = board->now_ns();
    const uint64_t until = from + static_cast<uint64_t>(seconds * 1e9);
    const sim::BeaconSensor::Signal other = BeaconOf(setup.red, setup.dropout, seed);
    if (gap_every_ms <= 0) {
      board->beacon().Set(other);
      board->RunUntil(until);
      ++restarts;
    } else {
      const uint64_t on = static_cast<uint64_t>(gap_every_ms - 11) * kMs;
      while (board->now_ns() < until) {
        board->beacon().Set(other);
        board->RunFor(on);
        board->beacon().Off();
        board->RunFor(11 * kMs);
        ++restarts;
      }
    }
    const size_t found = bytes.After(from);
    if (found != 0) {
      std::printf("  seed %llu: %zu false 0x01, the first %.6f s after the other beacon came\n",
                  static_cast<unsigned long long>(seed), found,
                  static_cast<double>(*std::find_if(bytes.sent_ns.begin(), bytes.sent_ns.end(),
                                                    [from](uint64_t t) { return t >= from; }) -
                                      from) /
                      1e9);
    }
    false_alignments += static_cast<long>(found);
  }
  std::printf("%s %.0f %% missed facing the other team, %d seeds of %.0f s (%ld restarts): %ld false alignments\n",
              setup.red ? "red" : "blue", 100 * setup.dropout, seeds, seconds, restarts, false_alignments);
  return false_alignments == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"beacon_bench: the own beacon's time to align after a loss, and the other team's false alignments."};
  app.require_subcommand(1);
  app.fallthrough();
  Setup setup;
  setup.firmware = std::string(LEADER_FIRMWARE_DIR) + "/leader.so";
  std::string colour = "red";
  uint64_t first_seed = 1;
  int seeds = 100;
  double seconds = 60;
  int gap_every_ms = 0;
  app.add_option("--firmware", setup.firmware, "host firmware image")->capture_default_str();
  app.add_option("--image", setup.image, "play the image for the chip (leader.elf) instead");
  app.add_option("--colour", colour, "the beacon measured: red or blue")->check(CLI::IsMember({"red", "blue"}));
  app.add_option("--dropout", setup.dropout, "the share of its pulses missed")->check(CLI::Range(0.0, 0.9));
  app.add_option("--seed", first_seed, "the first seed")->capture_default_str();
  app.add_option("--seeds", seeds, "how many seeds")->check(CLI::Range(1, 1000000))->capture_default_str();
  CLI::App* align = app.add_subcommand("align", "the own beacon's time to align again after a loss");
  CLI::App* other = app.add_subcommand("other", "the other team's beacon in view: false alignments");
  other->add_option("--seconds", seconds, "how long the other beacon is in view per seed")->capture_default_str();
  other->add_option("--gap-every", gap_every_ms, "a gap of 11 ms every this many ms (0: none)")
      ->check(CLI::Range(0, 100000));
  CLI11_PARSE(app, argc, argv);
  setup.red = colour == "red";
  if (gap_every_ms != 0 && gap_every_ms <= 11) {
    std::fprintf(stderr, "beacon_bench: --gap-every must exceed the gap's 11 ms\n");
    return 2;
  }
  if (*align) return Align(setup, first_seed, seeds);
  return Other(setup, first_seed, seeds, seconds, gap_every_ms);
}
