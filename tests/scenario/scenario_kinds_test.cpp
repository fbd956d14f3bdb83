// Every kind of stimulus and expectation, through its own examples: read, written back
// as the same line, read again as the same scenario; and a row in the docs for each.
// The kinds are taken from their lists, so a new kind is covered without a word here.
#include <gmock/gmock.h>

#include <fstream>
#include <set>
#include <sstream>

#include "sim/scenario/expectation_kinds.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/scenario/stimulus_kinds.h"

namespace {

using namespace sim::scenario;

// What the writer writes before the stimuli and expectations of a scenario of 100 s.
constexpr const char* kTop = "duration: 100 s\nseed: 1\nfollower: {answer: 0x00}\n";

// Works on its own copy, so the caller's scenario keeps its positions. Resetting each `where` to
// its default leaves the comparison to what the two scenarios mean, not to where their text stood.
Scenario WithoutPositions(Scenario scenario) {
  for (Stimulus& stimulus : scenario.stimuli) stimulus.where = {};
  for (Expectation& expectation : scenario.expectations) expectation.where = {};
  return scenario;
}

TEST(ScenarioKinds, EveryStimulusKindsExamplesReadAndWriteBackTheSame) {
  // Collects the variant index that each parsed example produced. It is a set because several
  // examples of one kind give the same index.
  std::set<size_t> seen;
  // The lambda receives a tag whose `type` is the kind. An ASSERT in it returns from the lambda
  // only, so the kinds that follow still run.
  kinds::ForEachKind(kinds::StimulusKinds{}, [&](auto kind) {
    using Kind = typename decltype(kind)::type;
    // Without this check a kind with no examples would pass, since the loop below would have
    // nothing to do.
    EXPECT_FALSE(Kind::kWords.examples.empty()) << Kind::kWords.action;
    for (const std::string& example : Kind::kWords.examples) {
      // The writer's output is compared with this text byte for byte, so an example must be in the
      // form the writer itself uses. Its time must also lie within the 100 s, because a later
      // stimulus is refused.
      const std::string text = std::string(kTop) + "stimuli:\n  - " + example + "\n";
      const ParseResult first = ParseText(text, "example.yaml");
      ASSERT_TRUE(first.scenario) << example << ": " << first.error;
      ASSERT_EQ(first.scenario->stimuli.size(), 1u);
      seen.insert(first.scenario->stimuli[0].action.index());
      EXPECT_EQ(WriteScenario(*first.scenario), text) << "written back differently: " << example;
      const ParseResult again = ParseText(WriteScenario(*first.scenario), "written.yaml");
      ASSERT_TRUE(again.scenario) << again.error;
      EXPECT_EQ(WithoutPositions(*again.scenario), WithoutPositions(*first.scenario)) << example;
    }
  });
  // Turns the question round: an alternative that was added to the variant but is missing from
  // StimulusKinds leaves its index out of `seen` and fails here.
  for (size_t i = 0; i < std::variant_size_v<Stimulus::Action>; ++i) {
    EXPECT_EQ(seen.count(i), 1u) << "no example of alternative " << i << " of Stimulus::Action";
  }
}

TEST(ScenarioKinds, EveryExpectationKindsExamplesReadAndWriteBackTheSame) {
  std::set<size_t> seen;
  kinds::ForEachKind(kinds::ExpectationKinds{}, [&](auto kind) {
    using Kind = typename decltype(kind)::type;
    EXPECT_FALSE(Kind::kWords.examples.empty()) << Kind::kWords.key;
    for (const std::string& example : Kind::kWords.examples) {
      // With no stimuli section the expectations follow the top lines directly. A window that
      // starts after the 100 s would be refused by the parser.
      const std::string text = std::string(kTop) + "expect:\n  - " + example + "\n";
      const ParseResult first = ParseText(text, "example.yaml");
      ASSERT_TRUE(first.scenario) << example << ": " << first.error;
      ASSERT_EQ(first.scenario->expectations.size(), 1u);
      seen.insert(first.scenario->expectations[0].what.index());
      EXPECT_EQ(WriteScenario(*first.scenario), text) << "written back differently: " << example;
      const ParseResult again = ParseText(WriteScenario(*first.scenario), "written.yaml");
      ASSERT_TRUE(again.scenario) << again.error;
      EXPECT_EQ(WithoutPositions(*again.scenario), WithoutPositions(*first.scenario)) << example;
    }
  });
  // Finds alternatives of the variant that no kind in ExpectationKinds produced through its
  // examples.
  for (size_t i = 0; i < std::variant_size_v<Expectation::What>; ++i) {
    EXPECT_EQ(seen.count(i), 1u) << "no example of alternative " << i << " of Expectation::What";
  }
}

// Each kind's forms are rows of the tables of docs/leader-sim.md, first column.
TEST(ScenarioKinds, EveryKindHasItsRowsInTheDocs) {
  std::ifstream in(LEADER_DOCS_DIR "/leader-sim.md");
  ASSERT_TRUE(in) << LEADER_DOCS_DIR "/leader-sim.md";
  std::stringstream docs;
  docs << in.rdbuf();
  auto has_row = [&](const std::string& first_column) {
    // The leading newline ties the match to the start of a line, so the same words in a later
    // column do not count. For a first column `x` the search is for a line starting `| x |`, with
    // exactly one space on each side.
    return docs.str().find("\n| " + first_column + " |") != std::string::npos;
  };
  kinds::ForEachKind(kinds::StimulusKinds{}, [&](auto kind) {
    using Kind = typename decltype(kind)::type;
    EXPECT_FALSE(Kind::kWords.docs.empty()) << Kind::kWords.action;
    // The rows are compared as text, so a change to the wording or spacing of the table's first
    // column needs the same change in the kind's `docs`.
    for (const std::string& row : Kind::kWords.docs) EXPECT_TRUE(has_row(row)) << "no row for " << row;
  });
  kinds::ForEachKind(kinds::ExpectationKinds{}, [&](auto kind) {
    using Kind = typename decltype(kind)::type;
    EXPECT_FALSE(Kind::kWords.docs.empty()) << Kind::kWords.key;
    for (const std::string& row : Kind::kWords.docs) EXPECT_TRUE(has_row(row)) << "no row for " << row;
  });
}

}  // namespace
