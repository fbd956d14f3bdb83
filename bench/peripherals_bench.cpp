// Cost of the port and UART models on the paths a running firmware hits most.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "sim/board/board_wiring.h"
#include "pic32/sfr_info.h"
#include "sim/chip/chip.h"
#include "sim/devices/terminal.h"
#include "sim/peripherals/peripherals.h"

namespace {

constexpr sim::ClockTree kClocks{.sysclk_hz = 40'000'000, .pbclk_hz = 20'000'000, .pb_divisor = 2};

uint32_t Address(const char* name) {
  const pic32::SfrInfo* info = pic32::FindSfr(name);
  if (info == nullptr) std::abort();
  return info->address;
}

// A firmware polling an input port.
void BM_PortRead(benchmark::State& state) {
  sim::Chip chip(kClocks);
  chip.set_fast_forward(false);
  const uint32_t portb = Address("PORTB");
  for (auto _ : state) benchmark::DoNotOptimize(chip.Read(portb));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortRead);

// A firmware toggling an output pin that a board device watches.
void BM_PinToggle(benchmark::State& state) {
  sim::Chip chip(kClocks);
  uint64_t edges = 0;
  chip.peripherals().pins().Watch(sim::pps::RB(3), [&](bool, sim::Cycles) { ++edges; });
  chip.Write(Address("TRISB") + pic32::kClrOffset, 1u << 3);
  const uint32_t latbinv = Address("LATB") + pic32::kInvOffset;
  for (auto _ : state) chip.Write(latbinv, 1u << 3);
  benchmark::DoNotOptimize(edges);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PinToggle);

// The console UART sending back to back into the terminal: bytes per second of host
// time; every byte is ten bit events on the chip side and ten samples in the terminal.
void BM_UartToTerminal(benchmark::State& state) {
  sim::Chip chip(kClocks);
  sim::Terminal terminal(chip.board_side(), sim::ConsoleTerminal());
  chip.Write(Address("RPB7R"), 1);
  chip.Write(Address("U1BRG"), 42);
  chip.Write(Address("U1MODE"), 1u << 3);
  chip.Write(Address("U1STA"), 1u << 10);
  chip.Write(Address("U1MODE"), (1u << 15) | (1u << 3));
  const uint32_t sta = Address("U1STA");
  const uint32_t txreg = Address("U1TXREG");
  uint8_t byte = 0;
  for (auto _ : state) {
    while ((chip.Read(sta) & (1u << 9)) != 0) chip.scheduler().AdvanceTo(chip.scheduler().NextEventTime());
    chip.Write(txreg, byte++ == '\n' ? 'x' : byte);
  }
  benchmark::DoNotOptimize(terminal.received().size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UartToTerminal);

}  // namespace

BENCHMARK_MAIN();
