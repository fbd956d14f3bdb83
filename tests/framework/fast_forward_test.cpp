// Idle fast-forward must not change what the firmware does or when: the framework's
// scenarios, full of critical sections around queue and tick-count changes, give the
// same log, down to the core-timer count of every entry, with and without it.
#include <string>
#include <tuple>
#include <vector>

#include "framework_board.h"

namespace fwtest {
namespace {

auto Fields(const LogEntry& e) { return std::tuple(e.kind, e.who, e.type, e.result, e.param, e.time, e.count); }

struct Case {
  const char* name;
  Scenario scenario;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FastForward : public ::testing::TestWithParam<Case> {};

TEST_P(FastForward, GivesTheSameLogAsAStepByStepRun) {
  std::vector<LogEntry> logs[2];
  for (const bool fast_forward : {false, true}) {
    FrameworkBoard fw(GetParam().scenario);
    fw.board.chip.set_fast_forward(fast_forward);
    fw.RunFor(0.03);
    logs[fast_forward] = fw.Log();
    if (fast_forward) {
      EXPECT_GT(fw.board.chip.fast_forwarded_cycles(), 0u);
    }
  }
  ASSERT_EQ(logs[0].size(), logs[1].size());
  ASSERT_FALSE(logs[0].empty());
  for (size_t i = 0; i < logs[0].size(); ++i) EXPECT_EQ(Fields(logs[0][i]), Fields(logs[1][i])) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FastForward,
                         ::testing::Values(Case{"DispatchOrder", kDispatchOrder}, Case{"Posting", kPosting},
                                           Case{"Backlog", kBacklog}, Case{"HandlerPosts", kHandlerPosts}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace fwtest
