#include "session.h"

#include <iterator>
#include <utility>
#include <variant>

#include "board/follower_link.h"
#include "console_stamps.h"
#include "picture_expectations.h"
#include "progress.h"
#include "sim/board/game_picture.h"
#include "sim/board/game_timeline.h"
#include "sim/core/trace_writer.h"
#include "sim/core/duration.h"
#include "sim/scenario/recorded_scenario.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/scenario/stimulus_kinds.h"

namespace leader_sim {
namespace {

// Why the outputs cannot be written as asked: one of them is a file the run reads, or two
// are the same file (by device and inode, links followed, a dangling one too). Streams
// (a terminal, /dev/null, a pipe) may be shared.
std::string OutputPathsError(const SessionOptions& options) {
  const std::pair<const char*, const std::string*> outputs[] = {
      {"trace", &options.trace_path}, {"waveform", &options.vcd_path}, {"picture", &options.picture_path},
      {"JUnit", &options.junit_path}, {"register log", &options.registers_path},
      {"recorded scenario", &options.record_path}};
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const std::string& path = *outputs[i].second;
    if (path.empty() || sim::IsStream(path)) continue;
    const std::string cannot = std::string("cannot write the ") + outputs[i].first + " file " + path + ": ";
    for (const std::string& input : options.input_paths) {
      if (!input.empty() && sim::SameFile(path, input)) return cannot + "the run reads that file";
    }
    for (size_t j = i + 1; j < std::size(outputs); ++j) {
      if (sim::SameFile(path, *outputs[j].second)) return cannot + "it is the " + outputs[j].first + " file too";
    }
  }
  return "";
}

}  // namespace

std::unique_ptr<Session> Session::Create(sim::LeaderBoard& board, const sim::scenario::Scenario& scenario,
                                         const SessionOptions& options, std::string& error) {
  std::unique_ptr<Session> session(new Session(board, scenario));
  session->options_ = options;
  session->end_ns_ = scenario.duration_ns;
  if (!(error = OutputPathsError(options)).empty()) return nullptr;
  if (!options.trace_path.empty()) {
    session->trace_ = std::make_unique<sim::OutputFile>(options.trace_path, options.output_options);
    if (!session->trace_->ok()) {
      error = "cannot write the trace file " + options.trace_path + ": " + session->trace_->error();
      return nullptr;
    }
  }
  if (!options.vcd_path.empty()) {
    session->vcd_ = std::make_unique<sim::VcdWriter>(board.chip(), options.vcd_path, options.output_options);
    if (!session->vcd_->ok()) {
      error = "cannot write the waveform file " + options.vcd_path + ": " + session->vcd_->error();
      return nullptr;
    }
  }
  if (!options.registers_path.empty()) {
    session->registers_ = std::make_unique<sim::RegisterLog>(board.chip(), options.registers_path,
                                                             options.registers_filter, options.output_options);
    if (!session->registers_->ok()) {
      error = "cannot write the register log " + options.registers_path + ": " + session->registers_->error();
      return nullptr;
    }
  }
  // Written at the end; checked now (leaving any file there as it is) so that a path
  // that cannot be written stops the run first.
  for (const auto& [what, path] : {std::pair{"picture", &options.picture_path}, std::pair{"JUnit", &options.junit_path},
                                   std::pair{"recorded scenario", &options.record_path}}) {
    if (path->empty()) continue;
    if (const std::string why = sim::OutputFile::CheckWritable(*path, options.output_options); !why.empty()) {
      error = std::string("cannot write the ") + what + " file " + *path + ": " + why;
      return nullptr;
    }
  }

  Session* self = session.get();
  board.log().set_keep(false);  // the session keeps its own copy
  board.log().Subscribe([self](const sim::TraceRecord& record) {
    self->records_.push_back(record);
    if (self->trace_) *self->trace_ << sim::trace::JsonLine(record, self->board_.chip().clocks()) << '\n';
  });
  if (options.echo_console && options.console_timestamps) {
    auto stamps = std::make_shared<ConsoleStamps>(stdout);
    const sim::ClockTree& clocks = board.chip().clocks();
    board.terminal().OnByte([stamps, &clocks](uint8_t byte, sim::Cycles start) { stamps->Put(byte, clocks.Nanoseconds(start)); });
  } else if (options.echo_console) {
    board.terminal().OnByte([](uint8_t byte, sim::Cycles) { std::fputc(byte, stdout); });
  }
  board.follower().SetDefaultAnswer(scenario.follower_answer);
  board.follower().SetMode(sim::scenario::kinds::FollowerKind::BoardMode(scenario.follower_mode));
  board.follower().QueueScript(scenario.follower_script);
  // Each stimulus fires at its exact virtual time, from inside the simulation.
  for (const sim::scenario::Stimulus& stimulus : scenario.stimuli) {
    auto event = std::make_unique<sim::TimedEvent>(board.chip().scheduler(), [self, &stimulus] { self->Apply(stimulus); }, sim::EventKind::kStimulus);
    event->ScheduleAt(board.chip().clocks().FromNanoseconds(stimulus.at_ns));
    session->stimulus_events_.push_back(std::move(event));
  }
  return session;
}

Session::~Session() { Finish(); }

void Session::Discard() {
  finished_ = true;
  if (vcd_) vcd_->Discard();
  if (registers_) registers_->Discard();
  if (trace_) trace_->Discard();
}

void Session::Apply(const sim::scenario::Stimulus& stimulus) {
  using sim::scenario::kinds::KindOf, sim::scenario::kinds::StimulusKinds;
  std::visit([this](const auto& model) { KindOf<decltype(model), StimulusKinds>::Apply(model, board_); }, stimulus.action);
}

void Session::Act(sim::scenario::Stimulus stimulus) {
  stimulus.at_ns = board_.now_ns();
  stimulus.where = {};
  Apply(stimulus);
  by_hand_.push_back(std::move(stimulus));
}

void Session::Release(sim::scenario::Button button) {
  for (auto it = by_hand_.rbegin(); it != by_hand_.rend(); ++it) {
    auto* press = std::get_if<sim::scenario::Press>(&it->action);
    if (press == nullptr || press->button != button) continue;
    const uint64_t now = board_.now_ns();
    if (it->at_ns + press->hold_ns <= now) return;  // released already
    press->hold_ns = now - it->at_ns;
    (button == sim::scenario::Button::kDunk ? board_.dunk_button() : board_.load_button()).Release(press->bounce_ns);
    return;
  }
}

std::string Session::RecordedScenario() const {
  const sim::scenario::RecordedRun run{scenario_, by_hand_, records_, board_.chip().clocks(), board_.now_ns(), options_.seed};
  return sim::scenario::WriteScenario(sim::scenario::RecordScenario(run));
}

void Session::RunUntil(uint64_t ns) { board_.RunUntil(ns); }

const sim::GameTimeline& Session::timeline() const {
  if (!timeline_) timeline_.emplace(sim::ReadTimeline(records_, board_.chip().clocks()));
  return *timeline_;
}

const std::vector<sim::scenario::Outcome>& Session::outcomes() const {
  if (!outcomes_) outcomes_.emplace(sim::scenario::CheckExpectations(scenario_, records_, board_.chip().clocks(), board_.now_ns()));
  return *outcomes_;
}

void Session::Finish() {
  if (finished_) return;
  finished_ = true;
  board_.terminal().Flush();
  std::fflush(stdout);
  if (vcd_) {
    vcd_->Finish();
    if (!vcd_->ok()) write_errors_.push_back("cannot write the waveform file " + options_.vcd_path + ": " + vcd_->error());
  }
  if (registers_) {
    registers_->Close();
    if (!registers_->ok()) write_errors_.push_back("cannot write the register log " + options_.registers_path + ": " + registers_->error());
  }
  if (trace_) {
    trace_->Close();
    if (!trace_->ok()) write_errors_.push_back("cannot write the trace file " + options_.trace_path + ": " + trace_->error());
  }
  if (!options_.record_path.empty()) {
    sim::OutputFile out(options_.record_path, options_.output_options);
    out << RecordedScenario();
    out.Close();
    if (!out.ok()) write_errors_.push_back("cannot write the recorded scenario " + options_.record_path + ": " + out.error());
  }
  if (!options_.picture_path.empty()) {
    sim::PictureOptions picture;
    picture.title = scenario_.name.empty() ? "leader board" : scenario_.name;
    picture.from_ns = options_.picture_from_ns;
    picture.to_ns = options_.picture_to_ns;
    picture.expectations = PictureExpectations(outcomes());
    sim::OutputFile out(options_.picture_path, options_.output_options);
    out << sim::DrawGamePicture(timeline(), board_.now_ns(), picture);
    out.Close();
    if (!out.ok()) write_errors_.push_back("cannot write the picture file " + options_.picture_path + ": " + out.error());
  }
}


ExpectationTally Session::ReportExpectations(std::FILE* out, const std::vector<sim::scenario::Outcome>& outcomes,
                                             Verbosity verbosity) const {
  using sim::scenario::Verdict;
  ExpectationTally tally;
  for (const sim::scenario::Outcome& outcome : outcomes) {
    if (outcome.verdict == Verdict::kPassed) {
      ++tally.passed;
      if (verbosity == Verbosity::kVerbose) {
        // A "never" has no moment that met it: the window went by without the event.
        std::fprintf(out, "PASSED (line %d): expected %s; got %s%s\n", outcome.expectation->where.line,
                     outcome.expected.c_str(), outcome.satisfied_ns ? "" : "none; ", outcome.observed.c_str());
      }
      continue;
    }
    const bool failed = outcome.verdict == Verdict::kFailed;
    ++(failed ? tally.failed : tally.undecided);
    std::fprintf(out, "%s (line %d): expected %s; %s%s\n", failed ? "FAILED" : "UNDECIDED",
                 outcome.expectation->where.line, outcome.expected.c_str(), failed ? "got " : "",
                 outcome.observed.c_str());
  }
  if (!outcomes.empty() && verbosity != Verbosity::kQuiet) {
    std::fprintf(out, "expectations: %d passed, %d failed", tally.passed, tally.failed);
    if (tally.undecided > 0) {
      std::fprintf(out, ", %d undecided (the run stopped at %s, before the scenario's %s)", tally.undecided,
                   sim::FormatSeconds(board_.now_ns()).c_str(), sim::FormatSeconds(scenario_.duration_ns).c_str());
    }
    std::fprintf(out, "\n");
  }
  return tally;
}

void Session::PrintSummary(std::FILE* out, double wall_seconds) const {
  namespace command = board::follower;
  const sim::GameTimeline& run = timeline();
  std::string started = "not started", ended = "still running", colour = "not fixed";
  if (const auto start = run.FirstSent(command::kGameStart)) started = "at " + sim::FormatSeconds(*start);
  if (const auto end = run.FirstSent(command::kGameEnd)) ended = "at " + sim::FormatSeconds(*end);
  if (run.team) colour = std::string(run.team->blue ? "blue" : "red") + " (at " + sim::FormatSeconds(run.team->ns) + ")";
  const int dunks = static_cast<int>(run.dunks.size()), misalignments = run.CountSent(command::kMisaligned);
  const int commands = run.Commands(), resets = static_cast<int>(run.resets.size());
  const double simulated = static_cast<double>(board_.now_ns()) / 1e9;
  std::fprintf(out, "\n--- %s ---\n", scenario_.name.empty() ? "summary" : scenario_.name.c_str());
  std::fprintf(out, "game started:   %s\n", started.c_str());
  std::fprintf(out, "team colour:    %s\n", colour.c_str());
  std::fprintf(out, "dunks:          %d started, %d completed\n", dunks, run.CompletedDunks());
  std::fprintf(out, "misalignments:  %d\n", misalignments);
  std::fprintf(out, "game ended:     %s\n", ended.c_str());
  std::fprintf(out, "commands sent:  %d\n", commands);
  if (resets > 0) std::fprintf(out, "resets:         %d\n", resets);
  std::fprintf(out, "simulated:      %s in %.3f s of wall time (%s real time)\n", sim::FormatSeconds(board_.now_ns()).c_str(),
               wall_seconds, Progress::Speed(wall_seconds > 0 ? simulated / wall_seconds : 0.0).c_str());
}

}  // namespace leader_sim
