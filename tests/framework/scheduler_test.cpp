// The service scheduler against the chip model: dispatch order, posting, the checker
// list and every result of ES_Initialize and ES_Run.
#include <string>
#include <vector>

#include "framework_board.h"

namespace fwtest {
namespace {

// ES_Return_t
constexpr uint32_t kSuccess = 0, kReturnFailedRun = 2, kReturnFailedPointer = 3, kReturnFailedInit = 5;
constexpr uint8_t kNewKey = 9, kBeacon = 12, kAligned = 17;

TEST(Scheduler, HighestIndexFirstOneEventPerPassWithTicksProcessedBeforeEach) {
  // Queued before the loop starts: ES_INIT everywhere, 0x11 0x12 for service 1 and 0x41
  // 0x42 for service 4. Service 2 posts to itself from its ES_INIT (its ready bit was
  // cleared before the call and must be set again); 0x11 makes service 1 post to 5.
  // Every run leaves two ticks pending and arms a witness timer due at the first of
  // them, so its timeout must come between this dispatch and the next.
  FrameworkBoard fw(kDispatchOrder);
  fw.RunFor(0.05);
  const std::vector<Call> runs = {
      RanInit(6), RanInit(5), RanInit(4), Ran(4, kNewKey, 0x41), Ran(4, kNewKey, 0x42), RanInit(3), RanInit(2),
      Ran(2, kNewKey, 0x21), RanInit(1), Ran(1, kNewKey, 0x11), Ran(5, kNewKey, 0x51), Ran(1, kNewKey, 0x12),
      RanInit(0)};
  std::vector<Call> expected;
  for (const Call& run : runs) {
    expected.push_back(run);
    expected.push_back(Witness(kFirstWitnessTimer));
  }
  EXPECT_EQ(fw.Calls(), expected);
  EXPECT_EQ(fw.U32("fw_init_result"), kSuccess);
  EXPECT_EQ(fw.U32("fw_terminal_inits"), 1u) << "_HW_PIC32Init brings up the console";
}

TEST(Scheduler, PostingResultsFullQueuesLifoAndBroadcast) {
  FrameworkBoard fw(kPosting);
  fw.RunFor(0.02);
  EXPECT_TRUE(fw.Result(0));
  EXPECT_TRUE(fw.Result(1));
  EXPECT_FALSE(fw.Result(2)) << "ES_PostAll stops at service 3's full queue";
  EXPECT_FALSE(fw.Result(3)) << "service 0's queue holds 2: ES_INIT and the broadcast";
  EXPECT_FALSE(fw.Result(4)) << "index 7";
  EXPECT_FALSE(fw.Result(5)) << "index 7, LIFO";
  EXPECT_FALSE(fw.Result(6)) << "index 255";
  EXPECT_TRUE(fw.Result(7)) << "LIFO into service 4";
  EXPECT_FALSE(fw.Result(8)) << "LIFO into full service 3";
  // Nothing refused reached anyone; the broadcast reached services 0 to 2 only; the
  // LIFO event is served before the ES_INIT that was already queued.
  const std::vector<Call> expected = {
      RanInit(6),           RanInit(5), Ran(4, kNewKey, 0x4F), RanInit(4), RanInit(3), Ran(3, kNewKey, 0x31),
      Ran(3, kNewKey, 0x32), RanInit(2), Ran(2, kBeacon, 0xA0),  RanInit(1), Ran(1, kBeacon, 0xA0),
      RanInit(0),           Ran(0, kBeacon, 0xA0)};
  EXPECT_EQ(fw.Calls(), expected);
}

TEST(Scheduler, KeptPostsWaitForRoomAndArriveInOrder) {
  FrameworkBoard fw(kKeptPosts);
  fw.RunFor(0.05);
  EXPECT_EQ(fw.Result(0), 1);
  EXPECT_EQ(fw.Result(1), 1) << "kept, not refused";
  EXPECT_EQ(fw.Result(2), 0) << "a plain post to a full queue is refused";
  EXPECT_EQ(fw.Result(3), 1);
  EXPECT_EQ(fw.Result(4), 1);
  EXPECT_EQ(fw.Result(5), 0) << "nothing is kept beyond the keep";
  EXPECT_EQ(fw.Result(6), 8) << "waiting";
  EXPECT_EQ(fw.Result(7), 8) << "kept, counted";
  EXPECT_EQ(fw.Result(8), 1) << "lost, counted";
  EXPECT_EQ(fw.Result(9), 0) << "no service 7";
  EXPECT_EQ(fw.Result(10), 0) << "all delivered";
  std::vector<Call> of_0, of_1;
  for (const Call& c : fw.Calls({kRunCall})) {
    if (c.who == 0) of_0.push_back(c);
    if (c.who == 1) of_1.push_back(c);
  }
  const std::vector<Call> expected_0 = {RanInit(0), Ran(0, 9, 1), Ran(0, 9, 2), Ran(0, 9, 4)};
  EXPECT_EQ(of_0, expected_0) << "in the order posted, the refused one missing";
  std::vector<Call> expected_1 = {RanInit(1)};
  for (uint16_t n = 5; n <= 12; ++n) expected_1.push_back(Ran(1, 9, n));
  EXPECT_EQ(of_1, expected_1);
}

TEST(Scheduler, InitCanPostToLowerIndicesButNotToHigherOnes) {
  FrameworkBoard fw(kInitPostsHigher);
  fw.RunFor(0.02);
  EXPECT_FALSE(fw.Result(0)) << "service 4's queue is not initialised while service 1 starts";
  EXPECT_TRUE(fw.Result(1));
  const std::vector<Call> expected = {RanInit(6), RanInit(5), RanInit(4), RanInit(3),
                                      RanInit(2), RanInit(1), RanInit(0), Ran(0, kNewKey, 0x10)};
  EXPECT_EQ(fw.Calls(), expected);
}

class RunFailure : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RunFailure, AnyReturnedTypeButNoEventStopsTheLoop) {
  FrameworkBoard fw(kFailedRun, GetParam());
  fw.RunFor(0.02);
  EXPECT_EQ(fw.U32("fw_run_result"), kReturnFailedRun);
  const std::vector<Call> expected = {RanInit(6), RanInit(5)};
  EXPECT_EQ(fw.Calls(), expected) << "nothing is dispatched after the failing run";
}

INSTANTIATE_TEST_SUITE_P(Types, RunFailure, ::testing::Values(3u /* ES_TIMEOUT */, 1u /* ES_ERROR */, 22u),
                         [](const auto& param_info) { return "Type" + std::to_string(param_info.param); });

TEST(Scheduler, FailedInitLeavesLaterServicesUntouched) {
  FrameworkBoard fw(kFailedInit);
  fw.RunFor(0.02);
  EXPECT_EQ(fw.U32("fw_init_result"), kReturnFailedInit);
  const std::vector<Call> inits = {Init(0), Init(1), Init(2)};
  EXPECT_EQ(fw.Calls({kInitCall, kRunCall}), inits);
  EXPECT_FALSE(fw.Result(0)) << "service 4's queue was never initialised";
  EXPECT_TRUE(fw.Result(1));
}

struct MissingPointer {
  const char* firmware;
  std::vector<Call> inits;
};
void PrintTo(const MissingPointer& c, std::ostream* os) { *os << c.firmware; }

class FailedPointerTest : public ::testing::TestWithParam<MissingPointer> {};

TEST_P(FailedPointerTest, StopsAtTheIncompleteEntry) {
  FrameworkBoard fw(kPlain, 0, GetParam().firmware);
  fw.RunFor(0.02);
  EXPECT_EQ(fw.U32("fw_init_result"), kReturnFailedPointer);
  EXPECT_EQ(fw.Calls({kInitCall, kRunCall}), GetParam().inits);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, FailedPointerTest,
    ::testing::Values(MissingPointer{"fw_framework_null_run", {Init(0), Init(1), Init(2)}},
                      MissingPointer{"fw_framework_null_queue", {Init(0), Init(1), Init(2), Init(3), Init(4)}}),
    [](const auto& param_info) { return std::string(param_info.param.firmware); });

TEST(Scheduler, CheckersRunOnlyWhenIdleAndStopAtTheFirstReport) {
  // Checker 0 posts a key on its 2nd call; checker 1 reports (posting nothing) on its 3rd.
  FrameworkBoard fw(kCheckers);
  fw.RunFor(0.01);
  auto check = [](uint8_t who, bool found) { return Call{kCheckCall, who, 0, 0, found}; };
  std::vector<Call> calls = fw.Calls({kRunCall, kCheckCall});
  ASSERT_GE(calls.size(), 20u);
  calls.resize(20);
  const std::vector<Call> expected = {
      RanInit(6), RanInit(5), RanInit(4), RanInit(3), RanInit(2), RanInit(1), RanInit(0),
      check(0, false), check(1, false), check(2, false),  // an idle pass polls all three
      check(0, true), Ran(3, kNewKey, 'k'),                // the report ends the pass
      check(0, false), check(1, false), check(2, false),
      check(0, false), check(1, true),                     // checker 2 not polled
      check(0, false), check(1, false), check(2, false)};
  EXPECT_EQ(calls, expected);
}

TEST(Scheduler, EventsPostedByAnInterruptHandlerAreServedInOrder) {
  // The watched tick handler posts HW_ALIGNED 1, 2, 3 to service 1 from level 3.
  FrameworkBoard fw(kHandlerPosts);
  fw.RunFor(0.01);
  std::vector<Call> service1;
  for (const Call& c : fw.Calls()) {
    if (c.who == 1) service1.push_back(c);
  }
  const std::vector<Call> expected = {RanInit(1), Ran(1, kAligned, 1), Ran(1, kAligned, 2), Ran(1, kAligned, 3)};
  EXPECT_EQ(service1, expected);
  for (uint16_t n = 1; n <= 3; ++n) {
    const auto runs = fw.RunsOf(1, kAligned, n);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].time, n) << "served in the pass after the tick that posted it";
  }
}

TEST(CriticalSection, QueueAndPostOperationsRestoreTheInterruptStateTheyFound) {
  FrameworkBoard fw(kCriticalNesting);
  fw.RunFor(0.001);
  for (int op = 0; op < 6; ++op) {
    EXPECT_EQ(fw.Result(2 * op), 1) << "operation " << op << " called with interrupts enabled";
    EXPECT_EQ(fw.Result(2 * op + 1), 0) << "operation " << op << " called with interrupts masked";
  }
}

}  // namespace
}  // namespace fwtest
