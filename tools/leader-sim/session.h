// One run of leader-sim: a scenario played on the board, with its outputs (console,
// trace, waveform, picture) and, at the end, its expectations and a summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/game_timeline.h"
#include "sim/board/leader_board.h"
#include "sim/board/vcd_writer.h"
#include "sim/core/output_file.h"
#include "sim/core/register_log.h"
#include "sim/core/trace_log.h"
#include "sim/scenario/expectations.h"
#include "sim/scenario/scenario.h"

namespace leader_sim {

struct SessionOptions {
  std::string trace_path;
  std::string vcd_path;
  std::string picture_path;
  std::string junit_path;  // written by the caller at the end, with the expectations' outcome
  std::string registers_path;  // the register access log
  std::string record_path;  // the run as a scenario (what was done by hand, what the board answered), at the end
  uint64_t seed = 1;  // the seed the board was made with, for the recorded scenario
  sim::RegisterFilter registers_filter;
  std::optional<uint64_t> picture_from_ns, picture_to_ns;  // the part of the run the picture shows
  std::vector<std::string> input_paths;  // files the run reads, which no output may overwrite
  sim::OutputOptions output_options;  // whether outputs are written through symbolic links
  bool echo_console = true;  // the firmware's console bytes to standard output
  bool console_timestamps = false;  // each echoed line prefixed with its virtual time
};

// How much of the expectations' outcome is printed: failed and undecided ones only, also
// the tally, or also each passed one with what met it.
enum class Verbosity { kQuiet, kNormal, kVerbose };

struct ExpectationTally {
  int passed = 0;
  int failed = 0;
  int undecided = 0;  // left open by a run cut short before the scenario's duration
};

class Session {
 public:
  // Wires the outputs; on failure returns null and says why.
  static std::unique_ptr<Session> Create(sim::LeaderBoard& board, const sim::scenario::Scenario& scenario,
                                         const SessionOptions& options, std::string& error);
  ~Session();

  // Runs until `ns` of virtual time (the stimuli fall due on the way).
  void RunUntil(uint64_t ns);
  uint64_t now_ns() const { return board_.now_ns(); }
  uint64_t end_ns() const { return end_ns_; }
  void set_end_ns(uint64_t ns) { end_ns_ = ns; }

  // Flushes the console and writes the files that are written at the end; every
  // output file takes the place of the old one only now.
  void Finish();
  // For a run that never started: drops the outputs, leaving the files there as they were.
  void Discard();
  // After Finish: one line for each output file that could not be written in full.
  const std::vector<std::string>& write_errors() const { return write_errors_; }
  // After the run: every expectation, checked against what happened (once).
  const std::vector<sim::scenario::Outcome>& outcomes() const;
  // Each failed or undecided outcome printed with what was expected and what happened;
  // then the tally (unless quiet), and with kVerbose each passed one first.
  ExpectationTally ReportExpectations(std::FILE* out, const std::vector<sim::scenario::Outcome>& outcomes,
                                      Verbosity verbosity) const;
  // After the run: when the game started, the team colour, dunks, misalignments, when it
  // ended.
  void PrintSummary(std::FILE* out, double wall_seconds) const;

  const std::vector<sim::TraceRecord>& records() const { return records_; }

  // A stimulus from a person (the interactive board, the page), at the present virtual
  // time: applied as a scenario's stimulus is, and kept for the recorded scenario.
  void Act(sim::scenario::Stimulus stimulus);
  // A button pressed by Act and held by hand is let go now: its press gets its hold.
  void Release(sim::scenario::Button button);
  const std::vector<sim::scenario::Stimulus>& by_hand() const { return by_hand_; }
  // The run so far as a scenario file (sim/scenario/recorded_scenario.h).
  std::string RecordedScenario() const;

 private:
  Session(sim::LeaderBoard& board, const sim::scenario::Scenario& scenario) : board_(board), scenario_(scenario) {}
  void Apply(const sim::scenario::Stimulus& stimulus);

  sim::LeaderBoard& board_;
  const sim::scenario::Scenario& scenario_;
  SessionOptions options_;
  uint64_t end_ns_ = 0;
  std::vector<sim::TraceRecord> records_;  // every record, for expectations and the picture
  std::unique_ptr<sim::OutputFile> trace_;
  std::unique_ptr<sim::VcdWriter> vcd_;
  std::unique_ptr<sim::RegisterLog> registers_;
  std::vector<std::unique_ptr<sim::TimedEvent>> stimulus_events_;
  std::vector<sim::scenario::Stimulus> by_hand_;
  std::vector<std::string> write_errors_;
  bool finished_ = false;
  // What the run did, read once after it for the summary, the picture and the report.
  const sim::GameTimeline& timeline() const;
  mutable std::optional<sim::GameTimeline> timeline_;
  mutable std::optional<std::vector<sim::scenario::Outcome>> outcomes_;
};

}  // namespace leader_sim
