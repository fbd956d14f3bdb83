/*
 * Turns each expectation's outcome into a mark for the picture, in the same order: verdict, time
 * window, scenario line and a text.
 */
#include "picture_expectations.h"

namespace leader_sim {

std::vector<sim::PictureExpectation> PictureExpectations(const std::vector<sim::scenario::Outcome>& outcomes) {
  using sim::scenario::Verdict;
  std::vector<sim::PictureExpectation> marks;
  for (const sim::scenario::Outcome& outcome : outcomes) {
    const sim::scenario::Window& when = outcome.expectation->when;
    // A verdict other than passed or failed is marked undecided.
    const auto verdict = outcome.verdict == Verdict::kPassed   ? sim::PictureExpectation::Verdict::kPassed
                         : outcome.verdict == Verdict::kFailed ? sim::PictureExpectation::Verdict::kFailed
                                                               : sim::PictureExpectation::Verdict::kUndecided;
    // Only a failure says "got", as in "expected X; got Y"; the others read "expected X; Y".
    const std::string got = outcome.verdict == Verdict::kFailed ? "; got " : "; ";
    marks.push_back({verdict, when.from_ns, when.to_ns, outcome.expectation->where.line,
                     "expected " + outcome.expected + got + outcome.observed});
  }
  return marks;
}

}  // namespace leader_sim
