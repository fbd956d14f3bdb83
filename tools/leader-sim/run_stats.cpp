/*
 * Takes a snapshot of the counters of a board that has run and lays it out as the statistics text.
 * CollectRunStats only reads and copies; the sums, shares and rates are worked out in
 * FormatRunStats, which needs no board. Some totals come in two parts, one from the chip and one
 * from the execution backend, and are added when formatted.
 */
#include "run_stats.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

namespace leader_sim {
namespace {

// "12", "12.3 k", "4.56 M": counts as a person reads them.
std::string Count(uint64_t n) {
  char text[32];
  // The k form reaches up to ten million: 9,999 stays whole, 12,345 reads "12.3 k" and 2,500,000
  // reads "2500.0 k".
  if (n < 10'000) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(n));
  } else if (n < 10'000'000) {
    std::snprintf(text, sizeof text, "%.1f k", static_cast<double>(n) / 1e3);
  } else if (n < 10'000'000'000ull) {
    std::snprintf(text, sizeof text, "%.2f M", static_cast<double>(n) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f G", static_cast<double>(n) / 1e9);
  }
  return text;
}

// Per second of virtual time.
std::string Rate(uint64_t n, uint64_t virtual_ns) {
  // No time passed means no rate: the empty text drops out of the line and avoids a division by
  // zero.
  if (virtual_ns == 0) return "";
  // Multiplied as doubles, since n times 1e9 would overflow 64 bits from about 18 billion on.
  // 30,000 events in 2 s of virtual time give 15,000, shown as "15.0 k"; fractions are cut off.
  return ", " + Count(static_cast<uint64_t>(static_cast<double>(n) * 1e9 / static_cast<double>(virtual_ns))) +
         " per simulated s";
}

// Per second of wall time, which says what the run paid for.
std::string WallRate(uint64_t n, double wall_seconds) {
  if (wall_seconds <= 0) return "";
  return ", " + Count(static_cast<uint64_t>(static_cast<double>(n) / wall_seconds)) + " per wall s";
}

}  // namespace

RunStats CollectRunStats(sim::LeaderBoard& board, double wall_seconds) {
  RunStats stats;
  stats.virtual_ns = board.now_ns();
  stats.virtual_cycles = board.now();
  stats.wall_seconds = wall_seconds;
  const sim::Scheduler& scheduler = board.chip().scheduler();
  stats.events = scheduler.fired_events();
  for (int kind = 0; kind < sim::kEventKinds; ++kind) {
    stats.events_by_kind[kind] = scheduler.fired_events(static_cast<sim::EventKind>(kind));
  }
  stats.processor = board.chip().stats();
  stats.execution = board.backend().execution_stats();
  return stats;
}

std::string FormatRunStats(const RunStats& s) {
  std::string out = "\n--- statistics ---\n";
  // Reused for each line, so it must be appended to the output before the next one is formatted.
  char line[512];
  // Events, the busiest kinds first.
  std::array<int, sim::kEventKinds> order{};
  std::iota(order.begin(), order.end(), 0);
  // Stable, so kinds with equal counts keep the order of their numbers and the same counts print
  // the same text.
  std::stable_sort(order.begin(), order.end(), [&s](int a, int b) { return s.events_by_kind[a] > s.events_by_kind[b]; });
  std::string kinds;
  for (const int kind : order) {
    const uint64_t n = s.events_by_kind[kind];
    // Kinds that never fired are left out, which also keeps a run without events from dividing by
    // zero below.
    if (n == 0) continue;
    char share[16];
    std::snprintf(share, sizeof share, "%.0f", 100.0 * static_cast<double>(n) / static_cast<double>(s.events));
    kinds += std::string(kinds.empty() ? "" : ", ") + sim::EventKindName(static_cast<sim::EventKind>(kind)) + " " +
             Count(n) + " (" + share + " %)";
  }
  std::snprintf(line, sizeof line, "events:         %s%s%s\n", Count(s.events).c_str(), Rate(s.events, s.virtual_ns).c_str(),
                WallRate(s.events, s.wall_seconds).c_str());
  out += line;
  // Appended directly rather than through the fixed buffer, because its length grows with the
  // number of kinds that fired.
  if (!kinds.empty()) out += "  by kind:      " + kinds + "\n";

  const sim::ProcessorStats& p = s.processor;
  const uint64_t jumps = p.fast_forward_jumps + s.execution.fast_forward_jumps;
  // Cycles skipped by the chip and by the backend together, set against all cycles of the run: 900
  // skipped of 1,000 print as 90.0 %.
  const sim::Cycles skipped = p.fast_forwarded + s.execution.fast_forwarded;
  const double cycles = static_cast<double>(s.virtual_cycles);
  std::snprintf(line, sizeof line, "fast-forward:   %s jumps%s, %.1f %% of virtual time skipped\n", Count(jumps).c_str(),
                Rate(jumps, s.virtual_ns).c_str(), cycles > 0 ? 100.0 * static_cast<double>(skipped) / cycles : 0.0);
  out += line;
  std::snprintf(line, sizeof line, "spins proven:   %s%s\n", Count(p.spins_detected).c_str(),
                Rate(p.spins_detected, s.virtual_ns).c_str());
  out += line;
  const uint64_t accesses = p.reads + p.writes + p.cpu_operations;
  std::snprintf(line, sizeof line, "accesses:       %s (%s reads, %s writes, %s CPU operations)%s%s\n", Count(accesses).c_str(),
                Count(p.reads).c_str(), Count(p.writes).c_str(), Count(p.cpu_operations).c_str(),
                Rate(accesses, s.virtual_ns).c_str(), WallRate(accesses, s.wall_seconds).c_str());
  out += line;
  const uint64_t interrupts = p.interrupts + s.execution.interrupts;
  std::snprintf(line, sizeof line, "interrupts:     %s%s\n", Count(interrupts).c_str(), Rate(interrupts, s.virtual_ns).c_str());
  out += line;
  // Left out when the backend does not count instructions, so that a missing count is not shown as
  // zero.
  if (s.execution.counts_instructions) {
    std::snprintf(line, sizeof line, "instructions:   %s%s%s\n", Count(s.execution.instructions).c_str(),
                  Rate(s.execution.instructions, s.virtual_ns).c_str(),
                  WallRate(s.execution.instructions, s.wall_seconds).c_str());
    out += line;
  }
  return out;
}

}  // namespace leader_sim
