// A run turned into a scenario: the stimuli it was given (by its scenario and by hand, at
// their virtual times) and what the board did in answer, as expectations. Replayed, it
// passes on the firmware that made it, so a test done by hand on the interactive board
// or the page becomes a regression test.
//
// The answers kept as expectations: every command byte the leader sent (each within
// kRecordSlackNs of its moment, and how many of each over the run), the eye colour and
// each servo's width through every stretch that held for at least twice the slack, the
// console lines that followed a typed key, and the resets (or none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

inline constexpr uint64_t kRecordSlackNs = 50'000'000;      // the windows around each answer
inline constexpr uint64_t kConsoleAnswerNs = 500'000'000;   // console lines after a key that answer it
inline constexpr int kConsoleAnswerLines = 4;

// What a recorded scenario reads of the run, kept as the records come (a listener on the
// trace): the command bytes, the eyes' and the servos' changes, the console lines that
// may answer a typed key, and the resets. It grows with what was done and answered, not
// with the length of the run (no query, no line that no key asked for).
class RunRecorder {
 public:
  // The keys of `played` are known before the run; `played` must outlive the recorder.
  RunRecorder(const Scenario& played, const ClockTree& clocks);
  RunRecorder(const Scenario& played, const ClockTree&& clocks) = delete;
  // A key typed by hand at `at_ns`, the present virtual time.
  void Typed(uint64_t at_ns);
  void Add(const TraceRecord& record);

  struct Command {
    uint64_t ns;
    uint8_t mosi;
  };
  struct Eyes {
    uint64_t ns;
    bool red, blue;
  };
  struct Width {
    uint64_t ns;
    int channel;
    double us;
  };
  struct Line {
    uint64_t ns;
    std::string text;  // as the trace has it
  };
  const std::vector<Command>& commands() const { return commands_; }
  const std::vector<Eyes>& eyes() const { return eyes_; }
  const std::vector<Width>& widths() const { return widths_; }
  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<uint64_t>& resets() const { return resets_; }

 private:
  const ClockTree& clocks_;
  std::vector<uint64_t> keys_;  // when each key was typed, in time order
  size_t next_key_ = 0;         // the first after the last console line
  std::optional<uint64_t> last_key_ns_;  // the last key before it
  std::vector<Command> commands_;
  std::vector<Eyes> eyes_;
  std::vector<Width> widths_;
  std::vector<Line> lines_;
  std::vector<uint64_t> resets_;
};

struct RecordedRun {
  const Scenario& played;               // what the run played: its follower set-up and its stimuli
  const std::vector<Stimulus>& by_hand;  // what was done to the board by hand, in time order
  const RunRecorder& recorded;
  uint64_t end_ns;  // where the run stands
  uint64_t seed;    // the seed the run used
};

Scenario RecordScenario(const RecordedRun& run);

// The same from records already made.
Scenario RecordScenario(const Scenario& played, const std::vector<Stimulus>& by_hand,
                        const std::vector<TraceRecord>& records, const ClockTree& clocks, uint64_t end_ns, uint64_t seed);

}  // namespace sim::scenario
