// Cycle counts of the image for the chip, measured on the emulated core (one SYSCLK
// cycle per instruction): every interrupt from its entry to its eret, the functions
// that carry events and ticks, ES_Timer_Tick_Resp with 0, 1 and 16 timers running, the
// worst interrupt latency and the CPU's busy share over the demo game, the share the
// beacon's capture takes at a range of edge rates, and the speed of the run.
//
//   image_bench [--image build/release/target-images/bin/leader.elf] [--seconds 140]
//               [--edge-rates 3400,38000,1000000]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/board/leader_board.h"
#include "sim/emulator/emulator.h"

namespace {

using sim::Cycles;
using sim::emulator::Emulator;

struct Tally {
  std::vector<Cycles> samples;
  Cycles total = 0;
  void Add(Cycles cycles) {
    samples.push_back(cycles);
    total += cycles;
  }
  // The median, the least and the most: a call whose return the profiler missed (a
  // reset, a return elsewhere) shows only in the most.
  void Print(const std::string& what) const {
    if (samples.empty()) {
      std::printf("  %-44s not seen\n", what.c_str());
      return;
    }
    std::vector<Cycles> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %-44s %6llu cycles (median), %6llu to %llu, %zu times\n", what.c_str(),
                static_cast<unsigned long long>(sorted[sorted.size() / 2]),
                static_cast<unsigned long long>(sorted.front()), static_cast<unsigned long long>(sorted.back()),
                sorted.size());
  }
};

const image::Symbol* FindFunction(const sim::emulator::TargetImage& image, const std::string& demangled_part) {
  for (const image::Symbol& symbol : image.elf().symbols()) {
    if (symbol.type == STT_FUNC && symbol.name.find(demangled_part) != std::string::npos) return &symbol;
  }
  return nullptr;
}
uint32_t DataAddress(const sim::emulator::TargetImage& image, const std::string& part) {
  for (const image::Symbol& symbol : image.elf().symbols()) {
    if (symbol.type == STT_OBJECT && symbol.name.find(part) != std::string::npos) return symbol.value;
  }
  return 0;
}

// Times functions from their first instruction to the return to their caller (the
// instruction at $ra with the stack pointer back where it was), and interrupts from
// the entry to the eret.
class Profiler {
 public:
  explicit Profiler(Emulator& emulator) : emulator_(emulator) {
    emulator_.set_on_interrupt([this](int vector, Cycles now) { open_interrupts_.push_back({vector, now}); });
    // Every eret of the interrupt entries (pic32_interrupt_entry, _masked, _leaf).
    for (const image::Symbol& entry : emulator_.image().elf().symbols()) {
      if (entry.type != STT_FUNC || entry.name.rfind("pic32_interrupt_entry", 0) != 0) continue;
      for (uint32_t at = entry.value; at < entry.value + entry.size; at += 4) {
        uint8_t bytes[4];
        if (emulator_.ReadMemory(at, bytes, 4) && bytes[0] == 0x18 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0x42) {
          emulator_.SetProbe(at, [this](uint32_t, Cycles now) {
            if (open_interrupts_.empty()) return;
            const auto [vector, start] = open_interrupts_.back();
            open_interrupts_.pop_back();
            interrupts_[vector].Add(now + 1 - start);  // the eret's own cycle
          });
        }
      }
    }
  }
  void Time(const std::string& name, std::function<std::string()> bucket = nullptr) {
    const image::Symbol* function = FindFunction(emulator_.image(), name);
    if (function == nullptr) return;
    emulator_.SetProbe(function->value, [this, name, bucket](uint32_t, Cycles now) {
      const uint32_t ra = emulator_.ReadRegister(31), sp = emulator_.ReadRegister(29);
      // The same first instruction met again (an interrupt taken, or a run stopped,
      // right before it) is the same call.
      if (!open_calls_.empty() && open_calls_.back().ra == ra && open_calls_.back().sp == sp) return;
      open_calls_.push_back({name + (bucket ? bucket() : ""), ra, sp, now});
      if (returns_.insert(ra).second) {
        emulator_.SetProbe(ra, [this](uint32_t at, Cycles when) { Returned(at, when); });
      }
    });
  }
  void Print() const {
    std::printf("interrupts, entry (vector taken) to eret:\n");
    for (const auto& [vector, tally] : interrupts_) tally.Print("vector " + std::to_string(vector));
    std::printf("functions, first instruction to the return:\n");
    for (const auto& [name, tally] : calls_) tally.Print(name);
  }
  std::map<int, Tally> interrupts_;
  std::map<std::string, Tally> calls_;

 private:
  struct Call {
    std::string name;
    uint32_t ra, sp;
    Cycles start;
  };
  void Returned(uint32_t at, Cycles now) {
    const uint32_t sp = emulator_.ReadRegister(29);
    for (size_t k = open_calls_.size(); k-- > 0;) {
      if (open_calls_[k].ra == at && open_calls_[k].sp == sp) {
        calls_[open_calls_[k].name].Add(now - open_calls_[k].start);
        open_calls_.erase(open_calls_.begin() + static_cast<long>(k));
        return;
      }
    }
  }
  Emulator& emulator_;
  std::vector<std::pair<int, Cycles>> open_interrupts_;
  std::vector<Call> open_calls_;
  std::set<uint32_t> returns_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Cycle counts of the image for the chip on the emulated core, and the speed of a demo game.");
  std::string image_path = std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.elf";
  double seconds = 140;
  app.add_option("--image", image_path, "the image for the chip")->capture_default_str();
  app.add_option("--seconds", seconds, "virtual seconds of the demo game to play")->capture_default_str();
  std::vector<double> edge_rates = {3400, 8000, 20000, 38000, 100000, 500000, 1000000};
  app.add_option("--edge-rates", edge_rates, "edge rates (Hz) on the beacon input to measure the capture's share at")
      ->delimiter(',')
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  std::string error;
  // ES_Timer_Tick_Resp with a chosen number of timers running: on an idle board, the
  // timers' state written by hand (ES_Timers.cpp: the count, the due time, the nearest
  // due time, the running bits). Three kinds of tick: none due (every timer 30000 ticks
  // ahead); the nearest due time reached with nothing due (as after the nearest was
  // stopped: every running timer visited); and one of 16 due (timer 9, whose timeout
  // the beacon service ignores while capture runs): the visit and one timeout posted.
  {
    auto board = sim::LeaderBoard::CreateFromImage(image_path, {}, error);
    if (!board) {
      std::fprintf(stderr, "image_bench: %s\n", error.c_str());
      return 2;
    }
    Emulator& emulator = *board->emulator();
    const uint32_t flags = DataAddress(emulator.image(), "TMR_ActiveFlags");
    const uint32_t counts = DataAddress(emulator.image(), "TMR_TimerArray");
    const uint32_t due_at = DataAddress(emulator.image(), "DueAt");
    const uint32_t next_due = DataAddress(emulator.image(), "NextDue");
    const uint32_t processed_at = DataAddress(emulator.image(), "TicksProcessed");
    auto write16 = [&](uint32_t at, uint16_t value) { emulator.WriteMemory(at, reinterpret_cast<const uint8_t*>(&value), 2); };
    auto write32 = [&](uint32_t at, uint32_t value) { emulator.WriteMemory(at, reinterpret_cast<const uint8_t*>(&value), 4); };
    Profiler profiler(emulator);
    std::string label;
    profiler.Time("ES_Timer_Tick_Resp", [&] { return label; });
    board->RunUntil(500 * sim::kMs);
    profiler.calls_.clear();
    struct Case {
      int running;
      uint32_t nearest, expiring;  // ticks from now to the nearest due time; the one timer due then (16: none)
      const char* what;
    };
    const Case cases[] = {{0, 30000, 16, "none due"},    {1, 30000, 16, "none due"},
                          {16, 30000, 16, "none due"},   {16, 5, 16, "a visit, none due"},
                          {16, 5, 9, "a visit, one due"}};
    for (const Case& c : cases) {
      label = " with " + std::to_string(c.running) + " timers running, " + c.what;
      uint8_t bytes[4] = {};
      emulator.ReadMemory(processed_at, bytes, 4);
      const uint32_t now = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
      const uint16_t mask = static_cast<uint16_t>(c.running == 16 ? 0xFFFF : (1u << c.running) - 1);
      for (uint32_t k = 0; k < 16; ++k) {
        const bool runs = (mask >> k & 1u) != 0;
        const uint32_t ahead = k == c.expiring ? c.nearest : 30000;
        write16(counts + 2 * k, runs ? static_cast<uint16_t>(ahead) : 0);
        write32(due_at + 4 * k, now + ahead);
      }
      write32(next_due, now + c.nearest);
      write16(flags, mask);
      board->RunFor(20 * sim::kMs);
    }
    std::printf("ES_Timer_Tick_Resp on an idle board (timers set running by hand; in the cases of a visit, the "
                "visiting tick is the most):\n");
    for (const auto& [name, tally] : profiler.calls_) tally.Print(name);
  }

  // The capture's share of the CPU at each edge rate: a second of the source on a board
  // whose game has started, the cycles spent in the capture interrupt (vector 13, entry
  // to eret) over all cycles, and whether the loop still runs (queries sent, the game
  // clock's ticks worked off).
  std::printf("the beacon's capture, 1 s of edges at each rate:\n");
  for (const double hz : edge_rates) {
    auto rated = sim::LeaderBoard::CreateFromImage(image_path, {}, error);
    Emulator& emulator = *rated->emulator();
    Profiler profiler(emulator);
    rated->RunUntil(300 * sim::kMs);
    rated->load_button().PressFor(30 * sim::kMs);
    rated->RunUntil(500 * sim::kMs);
    rated->beacon().Set({.hz = hz});
    rated->RunUntil(600 * sim::kMs);
    const Cycles capture_before = profiler.interrupts_[13].total;
    const Cycles cycles_before = emulator.cycles();
    const size_t entries_before = profiler.interrupts_[13].samples.size();
    const size_t queries_before = rated->follower().transfer_count();
    rated->RunUntil(1600 * sim::kMs);
    const Tally& capture = profiler.interrupts_[13];
    const double share = static_cast<double>(capture.total - capture_before) /
                         static_cast<double>(emulator.cycles() - cycles_before);
    std::vector<Cycles> entries(capture.samples.begin() + static_cast<long>(entries_before), capture.samples.end());
    std::sort(entries.begin(), entries.end());
    std::printf("  %9.0f Hz: capture %6.2f %% of the CPU, %7zu entries, %4llu cycles an entry (median), "
                "%zu transfers on the follower link\n",
                hz, 100.0 * share, entries.size(),
                static_cast<unsigned long long>(entries.empty() ? 0 : entries[entries.size() / 2]),
                rated->follower().transfer_count() - queries_before);
  }

  // The demo game.
  auto board = sim::LeaderBoard::CreateFromImage(image_path, {}, error);
  Emulator& emulator = *board->emulator();
  Profiler profiler(emulator);
  for (const char* name : {"_Z16ES_PostToService", "ES_Timer_Tick_Resp", "IC3Handler", "_HW_SPI1Handler",
                           "_HW_SysTickIntHandler", "Timer3Handler", "Terminal_TxHandler"}) {
    profiler.Time(name);
  }
  // Dispatch: from the run loop's read of the Ready mask (the lhu of it, gp-relative, in
  // ES_Run; the dispatch is inline there) to the first instruction of the run function
  // of the service it picks (ServDescList: init and run function of each service). It
  // covers the choice of the service, the removal with its critical section and Ready
  // bit, and the call.
  Tally dispatch;
  {
    const image::Symbol* run_loop = FindFunction(emulator.image(), "ES_Run");
    const std::optional<uint32_t> services = emulator.image().Symbol("ServDescList");
    const std::optional<uint32_t> ready = emulator.image().Symbol("_ZN12_GLOBAL__N_15ReadyE");
    const std::optional<uint32_t> gp = emulator.image().Symbol("_gp");
    std::optional<uint32_t> ready_read;
    for (uint32_t at = run_loop ? run_loop->value : 0; run_loop && ready && gp && at < run_loop->value + run_loop->size;
         at += 4) {
      uint8_t b[4];
      if (!emulator.ReadMemory(at, b, 4)) break;
      const uint32_t word = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
      // lhu rt, offset(gp): opcode 0x25, base 28.
      if ((word >> 26) == 0x25 && ((word >> 21) & 31) == 28 &&
          static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF)) == *ready - *gp) {
        ready_read = at;
        break;
      }
    }
    Cycles taken = 0;
    if (ready_read && services) {
      emulator.SetProbe(*ready_read, [&taken](uint32_t, Cycles now) { taken = now; });
      for (uint32_t service = 0; service < 7; ++service) {
        uint8_t bytes[4];
        if (!emulator.ReadMemory(*services + 8 * service + 4, bytes, 4)) continue;
        const uint32_t run = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        emulator.SetProbe(run, [&taken, &dispatch](uint32_t, Cycles now) {
          if (taken != 0) dispatch.Add(now - taken);
          taken = 0;
        });
      }
    }
  }
  // The demo's stimuli (scenarios/demo-game.yaml, in short).
  const auto wall_start = std::chrono::steady_clock::now();
  const uint64_t end = static_cast<uint64_t>(seconds * 1e9);
  auto at = [&](uint64_t ns, auto action) {
    if (ns >= end) return;
    board->RunUntil(ns);
    action();
  };
  at(500 * sim::kMs, [&] { board->load_button().PressFor(30 * sim::kMs, 2 * sim::kMs); });
  at(2 * sim::kS, [&] { board->beacon().Set({.hz = 3333}); });
  at(5 * sim::kS, [&] { board->dunk_button().PressFor(150 * sim::kMs); });
  at(8 * sim::kS, [&] { board->follower().QueueAnswer(0x04, 3); });
  at(30 * sim::kS, [&] { board->load_button().PressFor(30 * sim::kMs); });
  at(60 * sim::kS, [&] { board->beacon().Set({.hz = 0}); });
  at(61 * sim::kS, [&] { board->beacon().Set({.hz = 3333}); });
  board->RunUntil(end);
  board->Finish();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  std::printf("\nthe demo game, %.0f s:\n", seconds);
  profiler.Print();
  dispatch.Print("dispatch: the loop's read of Ready to the run function");
  Cycles in_interrupts = 0;
  for (const auto& [vector, tally] : profiler.interrupts_) in_interrupts += tally.total;  // nested ones twice
  const double cycles = static_cast<double>(emulator.cycles());
  std::printf("worst interrupt latency: %llu cycles (vector %d), from the request pending to its vector\n",
              static_cast<unsigned long long>(emulator.worst_latency()), emulator.worst_latency_vector());
  std::printf("CPU busy: %.2f %% of cycles in interrupts (nested ones counted twice), %.2f %% of cycles executed "
              "(the rest skipped as idle; executed cycles include idle loop turns before a skip)\n",
              100.0 * static_cast<double>(in_interrupts) / cycles,
              100.0 * static_cast<double>(emulator.instructions()) / cycles);
  std::printf("speed: %.1f s of virtual time in %.2f s of wall time, %.1fx real time, %.1f million instructions "
              "per second\n",
              seconds, wall, seconds / wall, static_cast<double>(emulator.instructions()) / wall / 1e6);
  return 0;
}
