// Cost of the chip model: one bus access, and how much faster than real time an idle
// firmware runs with and without fast-forward.
#include <benchmark/benchmark.h>

#include <string>

#include "sim/chip/chip.h"
#include "sim/core/firmware_image.h"
#include "sim/core/host_runner.h"

namespace {

sim::ClockTree BoardClocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}

void BM_BusRead(benchmark::State& state) {
  sim::Chip chip(BoardClocks());
  chip.set_fast_forward(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(chip.Read(0xBF881030u));  // IFS0
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusRead)->Arg(0)->Arg(1)->ArgName("fast_forward");

void BM_BusWriteAlias(benchmark::State& state) {
  sim::Chip chip(BoardClocks());
  for (auto _ : state) chip.Write(0xBF881068u, 0);  // IEC0SET, no bit
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusWriteAlias);

void BM_RegisterTraceOn(benchmark::State& state) {
  sim::Chip chip(BoardClocks());
  chip.set_register_trace(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(chip.Read(0xBF881030u));
    if (chip.register_trace().size() > (1u << 20)) chip.ClearRegisterTrace();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterTraceOn);

// An idle firmware (a 1 ms core-timer tick, an empty main loop): virtual seconds
// simulated per wall second, reported as the counter "x_real_time".
void BM_IdleFirmware(benchmark::State& state) {
  std::string error;
  auto image = sim::FirmwareImage::Load(std::string(LEADER_FIRMWARE_DIR) + "/fw_core_timer_tick.so", error);
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  sim::Chip chip(BoardClocks());
  chip.set_fast_forward(state.range(0) != 0);
  sim::HostRunner runner(chip, *image);
  const sim::Cycles slice = chip.clocks().sysclk_hz / 10;  // 100 ms of virtual time
  for (auto _ : state) runner.RunFor(slice);
  state.counters["x_real_time"] =
      benchmark::Counter(0.1 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleFirmware)->Arg(0)->Arg(1)->ArgName("fast_forward")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
