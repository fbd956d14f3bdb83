// The cost of reporting a failed console expectation on a long run: the line most like
// the text is looked for among every console line of the run (bounded by a cell budget).
// Run by hand on the release build: build/release/bin/report_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sim/scenario/expectations.h"

namespace {

sim::ClockTree Clocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}

// A 10 min run with a console line every `spacing_ms`, each `length` bytes and all
// different (the worst case: no two lines share their measure).
std::vector<sim::TraceRecord> LongRun(int spacing_ms, size_t length) {
  std::vector<sim::TraceRecord> records;
  for (int ms = 0; ms < 600'000; ms += spacing_ms) {
    std::string text = "line " + std::to_string(ms) + " ";
    while (text.size() < length) text += static_cast<char>('a' + (text.size() * 7 + static_cast<size_t>(ms)) % 26);
    records.push_back({static_cast<sim::Cycles>(ms) * 40'000, sim::trace::Console{text + "\r\n"}});
  }
  return records;
}

void BM_FailedConsoleExpectation(benchmark::State& state) {
  const auto records = LongRun(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::string text(static_cast<size_t>(state.range(2)), 'q');
  const auto parsed = sim::scenario::ParseText("duration: 600 s\nexpect:\n  - {console: \"" + text + "\"}\n", "b.yaml");
  const sim::ClockTree clocks = Clocks();
  for (auto _ : state) {
    auto outcomes = sim::scenario::CheckExpectations(*parsed.scenario, records, clocks);
    benchmark::DoNotOptimize(outcomes);
  }
  state.counters["lines"] = static_cast<double>(records.size());
}
// The same run with a failed expectation that needs no search (an SPI byte never sent).
void BM_FailedSpiExpectation(benchmark::State& state) {
  const auto records = LongRun(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const auto parsed = sim::scenario::ParseText("duration: 600 s\nexpect:\n  - {spi: 0x42}\n", "b.yaml");
  const sim::ClockTree clocks = Clocks();
  for (auto _ : state) {
    auto outcomes = sim::scenario::CheckExpectations(*parsed.scenario, records, clocks);
    benchmark::DoNotOptimize(outcomes);
  }
}
BENCHMARK(BM_FailedSpiExpectation)->Args({100, 40})->Args({10, 80})->Args({1, 200})->Unit(benchmark::kMillisecond);

// spacing (ms), line length, text length
BENCHMARK(BM_FailedConsoleExpectation)->Args({100, 40, 20})->Args({10, 80, 40})->Args({1, 200, 256})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
