// Costs of the framework's hot paths on the host: queue operations, one post and
// dispatch through a pass of ES_Run, the highest-set-bit search and the tick response.
// Each reports the heap allocations made inside its timed loop (expected: none).
#include <benchmark/benchmark.h>

#include <array>

#include "ES_Framework.h"
#include "ES_LookupTables.h"
#include "ES_Queue.h"
#include "ES_Tables.h"
#include "ES_Timers.h"
#include "interrupt_mask_bus.h"

#include "allocation_count.h"

namespace {

using fwtest::InterruptMaskBus;

ES_Event_t Key(uint16_t param) { return ES_Event_t{EV_NEW_KEY, param}; }

// Empties the queue and says how many events it held.
int64_t Drain(ES_Event_t* block) {
  int64_t count = 0;
  ES_Event_t out;
  while (!ES_IsQueueEmpty(block)) {
    ES_DeQueue(block, &out);
    ++count;
  }
  return count;
}

// Counts the allocations of one timed loop.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(AllocationCount()) {}
  ~AllocationCounter() { state_.counters["allocs"] = static_cast<double>(AllocationCount() - start_); }

 private:
  benchmark::State& state_;
  long start_;
};

// Enqueue one, dequeue one, with the queue holding `fill` events throughout.
void BM_EnQueueFIFO_DeQueue(benchmark::State& state) {
  InterruptMaskBus bus;
  static std::array<ES_Event_t, 255> block;
  ES_InitQueue(block.data(), static_cast<uint8_t>(block.size()));
  for (int64_t i = 0; i < state.range(0); ++i) ES_EnQueueFIFO(block.data(), Key(static_cast<uint16_t>(i)));
  ES_Event_t out{};
  uint16_t n = 0;
  {
    AllocationCounter counter(state);
    for (auto _ : state) {
      benchmark::DoNotOptimize(ES_EnQueueFIFO(block.data(), Key(n++)));
      benchmark::DoNotOptimize(ES_DeQueue(block.data(), &out));
    }
  }
  if (Drain(block.data()) != state.range(0)) state.SkipWithError("fill level changed");
}
BENCHMARK(BM_EnQueueFIFO_DeQueue)->Arg(0)->Arg(1)->Arg(16)->Arg(128)->Arg(253);

// ES_PostToService to service 6, then one pass of ES_Run: pending ticks (none), the
// choice of service, the removal and the run function, which ends ES_Run.
void BM_PostAndDispatch(benchmark::State& state) {
  InterruptMaskBus bus;
  if (ES_Initialize(ES_Timer_RATE_OFF) != Success) state.SkipWithError("ES_Initialize failed");
  for (int64_t i = 0; i < state.range(0); ++i) ES_PostToService(6, Key(static_cast<uint16_t>(i)));
  uint16_t n = 0;
  {
    AllocationCounter counter(state);
    for (auto _ : state) {
      benchmark::DoNotOptimize(ES_PostToService(6, Key(n++)));
      benchmark::DoNotOptimize(ES_Run());
    }
  }
  // Every post was dispatched; service 6 is left empty for the next fill level.
  if (Drain(EventQueues[6].pMem) != state.range(0)) state.SkipWithError("fill level changed");
}
BENCHMARK(BM_PostAndDispatch)->Arg(0)->Arg(1)->Arg(16)->Arg(128)->Arg(253);

void BM_GetMSBitSet(benchmark::State& state) {
  std::array<uint16_t, 256> values;
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 40503u) ^ (i << 7));
  size_t i = 0;
  AllocationCounter counter(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ES_GetMSBitSet(values[i++ & 0xFF]));
  }
}
BENCHMARK(BM_GetMSBitSet);

// One tick with `running` timers that do not expire.
void BM_Timer_Tick_Resp(benchmark::State& state) {
  InterruptMaskBus bus;
  const auto running = static_cast<uint8_t>(state.range(0));
  auto arm = [running] {
    for (uint8_t t = 0; t < ES_NUM_TIMERS; ++t) {
      if (t < running) {
        ES_Timer_InitTimer(t, 60000);
      } else {
        ES_Timer_StopTimer(t);
      }
    }
  };
  arm();
  uint32_t ticks = 0;
  {
    AllocationCounter counter(state);
    for (auto _ : state) {
      ES_Timer_Tick_Resp();
      if (++ticks == 50000) {  // re-arm well before any timer expires
        ticks = 0;
        arm();
      }
    }
  }
}
BENCHMARK(BM_Timer_Tick_Resp)->Arg(0)->Arg(1)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
