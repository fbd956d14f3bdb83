// Fuzz target: scenario files and the expectation checker.
//
// Input: YAML text, optionally followed by a NUL byte and a made-up trace (five bytes a
// record: kind, time step, three field bytes) and where the run stopped. Properties:
// nothing crashes, hangs or allocates without bound; a refused file gives exactly one
// line "FILE:LINE:COLUMN: what"; an accepted one is checked against the trace, and a
// run that reached the duration leaves no expectation undecided.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sim/scenario/expectations.h"
#include "sim/scenario/scenario.h"

namespace {

using fuzz::Broken;

const sim::ClockTree& Clocks() {
  static const sim::ClockTree clocks = [] {
    sim::ClockTree tree;
    tree.sysclk_hz = 40'000'000;
    tree.pbclk_hz = 20'000'000;
    tree.pb_divisor = 2;
    return tree;
  }();
  return clocks;
}

std::vector<sim::TraceRecord> MadeUpTrace(const uint8_t* data, size_t size, uint64_t& end_ns) {
  std::vector<sim::TraceRecord> records;
  sim::Cycles time = 0;
  static const char* const kTexts[] = {"sending GAME_START event to follower\r\n", "\r\n", "", "q", "x\0y"};
  size_t i = 0;
  for (; i + 5 <= size; i += 5) {
    const uint8_t kind = data[i], step = data[i + 1], a = data[i + 2], b = data[i + 3], c = data[i + 4];
    time += static_cast<sim::Cycles>(step) << (kind >> 4);  // steps from cycles to seconds
    switch (kind % 5) {
      case 0: records.push_back({time, sim::trace::Spi{a, b}}); break;
      case 1: records.push_back({time, sim::trace::Console{kTexts[a % 5]}}); break;
      case 2: records.push_back({time, sim::trace::Servo{1 + b % 4, "RB2", a * 100.0 + c / 10.0}}); break;
      case 3: records.push_back({time, sim::trace::Led{(a & 1) != 0, (a & 2) != 0}}); break;
      default: records.push_back({time, sim::trace::Reset{"software reset"}}); break;
    }
  }
  end_ns = UINT64_MAX;
  if (i < size) end_ns = Clocks().Nanoseconds(time) + (uint64_t{data[i]} << 24);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t text_size = 0;
  while (text_size < size && data[text_size] != 0) ++text_size;
  const std::string text(reinterpret_cast<const char*>(data), text_size);
  const sim::scenario::ParseResult result = sim::scenario::ParseText(text, "fuzz.yaml");

  if (!result.scenario) {
    static const std::regex kOneLine("fuzz\\.yaml:[1-9][0-9]*:[1-9][0-9]*: [^\n\r]+");
    if (!std::regex_match(result.error, kOneLine)) Broken("a refusal is one FILE:LINE:COLUMN: line", result.error);
    return 0;
  }
  const sim::scenario::Scenario& scenario = *result.scenario;
  if (scenario.duration_ns == 0) Broken("an accepted scenario has a duration", text);
  for (size_t i = 1; i < scenario.stimuli.size(); ++i) {
    if (scenario.stimuli[i].at_ns < scenario.stimuli[i - 1].at_ns) Broken("stimuli in time order", text);
  }

  uint64_t end_ns = UINT64_MAX;
  const size_t trace_at = text_size < size ? text_size + 1 : size;
  const std::vector<sim::TraceRecord> records = MadeUpTrace(data + trace_at, size - trace_at, end_ns);
  const auto outcomes = sim::scenario::CheckExpectations(scenario, records, Clocks(), end_ns);
  if (outcomes.size() != scenario.expectations.size()) Broken("one outcome per expectation", text);
  for (const sim::scenario::Outcome& outcome : outcomes) {
    if (outcome.verdict == sim::scenario::Verdict::kUndecided && end_ns >= scenario.duration_ns) {
      Broken("a run that reached the duration decides every expectation", outcome.expected);
    }
    if (outcome.expected.empty() || outcome.observed.empty()) Broken("every outcome says what it saw", outcome.expected);
  }
  return 0;
}
