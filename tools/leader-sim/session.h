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
#include "sim/scenario/recorded_scenario.h"
#include "sim/scenario/scenario.h"
#include "sim/soak/match_invariants.h"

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
  bool match_invariants = false;  // check a game's invariants (the soak, `invariants: match`)
  bool recordable = false;  // RecordedScenario() may be asked (the page); so it may with record_path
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
  // Every expectation as it stands with the run at `end_ns` (the page's, live).
  std::vector<sim::scenario::Outcome> Outcomes(uint64_t end_ns) const { return checker_.Outcomes(end_ns); }
  // With match_invariants: the breaches of each boot's game, and what could not be checked.
  std::vector<sim::soak::Breach> Breaches() const;
  std::string Unchecked() const;
  // After the run: each boot's game (when it started, the team colour, dunks,
  // misalignments, when it ended), the resets by cause, the speed. `held_seconds` of the
  // wall time the run stood still (held by gdb) count for no speed.
  void PrintSummary(std::FILE* out, double wall_seconds, double held_seconds = 0) const;
  // A run that reset: "boots" and each boot's game in one line, for the JUnit report.
  std::vector<std::pair<std::string, std::string>> GameProperties() const;
  // What the run did so far, for the summary, the picture and the invariants.
  const sim::GameTimeline& timeline() const { return timeline_.timeline(); }

  // A stimulus from a person (the interactive board, the page), at the present virtual
  // time: applied as a scenario's stimulus is, and kept for the recorded scenario.
  void Act(sim::scenario::Stimulus stimulus);
  // A button pressed by Act and held by hand is let go now: its press gets its hold.
  void Release(sim::scenario::Button button);
  const std::vector<sim::scenario::Stimulus>& by_hand() const { return by_hand_; }
  // The run so far as a scenario file (sim/scenario/recorded_scenario.h): for a session made
  // recordable (or with a record_path); empty for another.
  std::string RecordedScenario() const;

 private:
  Session(sim::LeaderBoard& board, const sim::scenario::Scenario& scenario)
      : board_(board), scenario_(scenario), timeline_(board.chip().clocks()), checker_(scenario, board.chip().clocks()) {}
  void Apply(const sim::scenario::Stimulus& stimulus);

  sim::LeaderBoard& board_;
  const sim::scenario::Scenario& scenario_;
  SessionOptions options_;
  uint64_t end_ns_ = 0;
  // The records read as they come, each into what it keeps (none keeps every record).
  sim::TimelineReader timeline_;
  sim::scenario::ExpectationChecker checker_;
  std::unique_ptr<sim::soak::MatchChecker> match_;
  std::unique_ptr<sim::scenario::RunRecorder> recorder_;
  std::unique_ptr<sim::OutputFile> trace_;
  std::unique_ptr<sim::VcdWriter> vcd_;
  std::unique_ptr<sim::RegisterLog> registers_;
  std::vector<std::unique_ptr<sim::TimedEvent>> stimulus_events_;
  std::vector<sim::scenario::Stimulus> by_hand_;
  std::vector<std::string> write_errors_;
  bool finished_ = false;
  mutable std::optional<std::vector<sim::scenario::Outcome>> outcomes_;
};

}  // namespace leader_sim
