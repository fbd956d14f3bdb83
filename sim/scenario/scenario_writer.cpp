/*
 * Turns a Scenario into the text of a scenario file: the top-level settings first, then one list
 * line per stimulus and per expectation, in the order the scenario holds them. For each line
 * std::visit picks the held alternative and its kind's Write supplies the middle part, while the
 * shared keys (time, window, never, count) are added here. Empty lists and open time limits are
 * left out.
 */
#include "sim/scenario/scenario_writer.h"

#include <variant>

#include "sim/scenario/expectation_kinds.h"
#include "sim/scenario/scenario_writing.h"
#include "sim/scenario/stimulus_kinds.h"

namespace sim::scenario {
namespace {

using namespace writing;

std::string StimulusLine(const Stimulus& stimulus) {
  const std::string action = std::visit(
      [](const auto& model) { return kinds::KindOf<decltype(model), kinds::StimulusKinds>::Write(model); }, stimulus.action);
  return "{at: " + Seconds(stimulus.at_ns) + ", " + action + "}";
}

std::string WindowText(const Window& when) {
  if (when.at) return ", at: " + Seconds(when.from_ns);
  // Both limits have to be tested before either alone, or a window from 2 s to 3 s would lose its
  // end and come out as after: 2 s instead of within: [2 s, 3 s].
  if (when.from_ns != 0 && when.to_ns != UINT64_MAX) return ", within: [" + Seconds(when.from_ns) + ", " + Seconds(when.to_ns) + "]";
  if (when.from_ns != 0) return ", after: " + Seconds(when.from_ns);
  if (when.to_ns != UINT64_MAX) return ", before: " + Seconds(when.to_ns);
  return "";
}

std::string ExpectationLine(const Expectation& expectation) {
  std::string line = "{" + std::visit(
                               [](const auto& model) {
                                 return kinds::KindOf<decltype(model), kinds::ExpectationKinds>::Write(model);
                               },
                               expectation.what);
  line += WindowText(expectation.when);
  if (expectation.never) line += ", never: true";
  // Tests that a count is present, not that it is above zero, so a count of 0 is still written.
  if (expectation.count) line += ", count: " + std::to_string(*expectation.count);
  return line + "}";
}

}  // namespace

std::string WriteScenario(const Scenario& scenario) {
  std::string text;
  if (!scenario.name.empty()) text += "name: " + Quoted(scenario.name) + "\n";
  text += "duration: " + Seconds(scenario.duration_ns) + "\n";
  text += "seed: " + std::to_string(scenario.seed) + "\n";
  // ModeWord writes garbage for every mode but kSilent, so kAnswer has to take the byte branch
  // here.
  text += "follower: {answer: " +
          (scenario.follower_mode == FollowerMode::kAnswer ? Hex(scenario.follower_answer) : ModeWord(scenario.follower_mode));
  if (!scenario.follower_script.empty()) text += ", script: " + ByteList(scenario.follower_script);
  text += "}\n";
  if (scenario.invariants == Invariants::kMatch) text += "invariants: match\n";
  if (!scenario.stimuli.empty()) {
    text += "stimuli:\n";
    for (const Stimulus& stimulus : scenario.stimuli) text += "  - " + StimulusLine(stimulus) + "\n";
  }
  if (!scenario.expectations.empty()) {
    text += "expect:\n";
    for (const Expectation& expectation : scenario.expectations) text += "  - " + ExpectationLine(expectation) + "\n";
  }
  return text;
}

}  // namespace sim::scenario
