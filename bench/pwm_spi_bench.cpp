// Cost of the timer, output compare and SPI models with no firmware running: virtual
// time simulated per wall second while they work, reported as "x_real_time".
#include <benchmark/benchmark.h>

#include "sim/board/board_wiring.h"
#include "pic32/sfr_info.h"
#include "sim/chip/chip.h"
#include "sim/devices/pulse_meter.h"
#include "sim/devices/spi_peer.h"
#include "sim/peripherals/peripherals.h"

namespace {

sim::ClockTree BoardClocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}

void Set(sim::Chip& chip, const char* name, uint32_t value) { chip.Write(pic32::FindSfr(name)->address, value); }

// Four servo channels at 50 Hz on Timer 2 (1:8), each pin watched by a pulse meter.
void BM_ServoFrames(benchmark::State& state) {
  sim::Chip chip(BoardClocks());
  Set(chip, "PR2", 50000);
  Set(chip, "T2CON", 0x30);
  const char* const kUnits[][3] = {{"OC1CON", "OC1RS", "RPB3R"}, {"OC2CON", "OC2RS", "RPB11R"},
                                   {"OC3CON", "OC3RS", "RPB9R"}, {"OC4CON", "OC4RS", "RPB2R"}};
  for (const auto& unit : kUnits) {
    Set(chip, unit[0], 0x8006);
    Set(chip, unit[1], 1250);
    Set(chip, unit[2], 5);
  }
  Set(chip, "T2CON", 0x8030);
  sim::Pins& pins = chip.peripherals().pins();
  sim::PulseMeter meters[] = {{pins, sim::pps::RB(3)}, {pins, sim::pps::RB(11)}, {pins, sim::pps::RB(9)},
                              {pins, sim::pps::RB(2)}};
  const sim::Cycles slice = chip.clocks().sysclk_hz;  // one virtual second
  for (auto _ : state) {
    chip.scheduler().AdvanceTo(chip.now() + slice);
    for (auto& meter : meters) meter.Clear();
  }
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServoFrames)->Unit(benchmark::kMillisecond);

// SPI 1 as bus master at 909 kHz, 16 bytes back to back with slave select, to a peer.
void BM_SpiBytes(benchmark::State& state) {
  sim::Chip chip(BoardClocks());
  Set(chip, "SPI1BRG", 10);
  Set(chip, "ANSELA", 0);
  Set(chip, "RPA0R", 3);
  Set(chip, "RPA2R", 3);
  Set(chip, "SDI1R", 4);
  Set(chip, "SPI1CON", (1u << 28) | (1u << 16) | (1u << 6) | (1u << 5));
  Set(chip, "SPI1CON", (1u << 28) | (1u << 16) | (1u << 15) | (1u << 6) | (1u << 5));
  sim::SpiPeer peer(chip.board_side(), sim::FollowerLinkPeer());
  const uint32_t buf = pic32::FindSfr("SPI1BUF")->address;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < 16; ++i) chip.Write(buf, i);
    chip.scheduler().AdvanceTo(chip.now() + 16 * 9 * 44 + 100);
    for (uint32_t i = 0; i < 16; ++i) benchmark::DoNotOptimize(chip.Read(buf));
    bytes += 16;
  }
  state.SetItemsProcessed(bytes);
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (16 * 9 * 44 + 100) / chip.clocks().sysclk_hz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpiBytes);

}  // namespace

BENCHMARK_MAIN();
