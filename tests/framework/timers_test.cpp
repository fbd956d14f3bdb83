// The software timers against the chip model: refusals, expiry at the N-th processed
// tick, restart, stop and resume, same-tick order and the free-running count.
#include <iterator>
#include <vector>

#include "framework_board.h"

namespace fwtest {
namespace {

// The timeouts the services received, in order.
std::vector<LogEntry> Timeouts(const FrameworkBoard& fw) {
  std::vector<LogEntry> timeouts;
  for (const LogEntry& e : fw.Log()) {
    if (e.kind == kRunCall && e.type == kTimeout) timeouts.push_back(e);
  }
  return timeouts;
}

TEST(Timers, RefusedOperationsChangeNothingAndATimerExpiresAtItsHundredthTick) {
  FrameworkBoard fw(kTimerRefusals);
  fw.RunFor(0.15);
  const char* const kRefused[] = {"InitTimer(16)",    "InitTimer(1) without owner", "InitTimer(15, 0)",
                                  "SetTimer(16)",     "SetTimer(1) without owner",  "SetTimer(15, 0)",
                                  "StartTimer(16)",   "StartTimer(15) while idle",  "StopTimer(16)"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(fw.Result(i), kTimerErr) << kRefused[i];
  EXPECT_EQ(fw.Result(9), kTimerOk) << "StopTimer on an idle timer";
  EXPECT_EQ(fw.Result(10), kTimerOk);
  const LogEntry start = fw.InitRunOf(2);
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 1u) << "only timer 15 ever ran";
  EXPECT_EQ(timeouts[0].who, 2);
  EXPECT_EQ(timeouts[0].param, 15);
  EXPECT_EQ(static_cast<uint16_t>(timeouts[0].time - start.time), 100);
  EXPECT_EQ(fw.Result(11), kTimerErr) << "an expired timer is idle and cannot be resumed";
}

TEST(Timers, RestartingARunningTimerGivesOneTimeoutFromTheRestart) {
  // Timer 14 started with 100; timer 0 restarts it with 100 after 60 ticks.
  FrameworkBoard fw(kTimerRestart);
  fw.RunFor(0.2);
  const uint16_t t0 = fw.InitRunOf(1).time;
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[0].param, 0);
  EXPECT_EQ(timeouts[0].time, t0 + 60);
  EXPECT_EQ(timeouts[1].who, 1);
  EXPECT_EQ(timeouts[1].param, 14);
  EXPECT_EQ(timeouts[1].time, t0 + 160);
}

TEST(Timers, ATimeoutThatFindsItsOwnersQueueFullIsDeliveredWhenThereIsRoom) {
  FrameworkBoard fw(kTimerFullQueue);
  fw.RunFor(0.05);
  EXPECT_EQ(fw.Result(0), 1);
  EXPECT_EQ(fw.Result(1), 0) << "the queue of service 0 holds two";
  EXPECT_EQ(fw.Result(2), 1 << 12) << "timer 12's timeout is waiting for room";
  // Service 0 runs its ES_INIT, which makes room, and then gets the rest in order: the
  // key posted before the expiry, then the timeout, neither lost.
  const std::vector<Call> runs = fw.Calls({kRunCall});
  const std::vector<Call> expected = {Ran(0, 2 /* ES_INIT */), Ran(0, 9 /* EV_NEW_KEY */, 0x01), Ran(0, kTimeout, 12)};
  std::vector<Call> of_0;
  for (const Call& c : runs) {
    if (c.who == 0) of_0.push_back(c);
  }
  EXPECT_EQ(of_0, expected);
}

TEST(Timers, RestartingATimerWhoseTimeoutWaitsForRoomCancelsThatTimeout) {
  FrameworkBoard fw(kTimerFullQueue, 1);
  fw.RunFor(0.05);
  EXPECT_EQ(fw.Result(2), 1 << 12);
  EXPECT_EQ(fw.Result(3), 0) << "the restart dropped it";
  const LogEntry restart = fw.InitRunOf(3);
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 1u) << "one timeout: the restarted run's";
  EXPECT_EQ(timeouts[0].param, 12);
  EXPECT_EQ(static_cast<uint16_t>(timeouts[0].time - restart.time), 20);
}

TEST(Timers, TimeoutsOfOneTickArePostedFromTheHighestTimerDown) {
  // Timers 12 and 13 started together (12 first) with 50, both owned by service 0.
  FrameworkBoard fw(kTimerSameTick);
  fw.RunFor(0.08);
  const uint16_t t0 = fw.InitRunOf(0).time;
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[0].param, 13);
  EXPECT_EQ(timeouts[1].param, 12);
  EXPECT_EQ(timeouts[0].time, t0 + 50);
  EXPECT_EQ(timeouts[1].time, t0 + 50);
}

TEST(Timers, AStoppedTimerResumesWithItsRemainingCount) {
  // Timer 11 with 100; stopped after 60 ticks (40 left) and resumed 30 ticks later.
  FrameworkBoard fw(kTimerStopStart);
  fw.RunFor(0.2);
  const uint16_t t0 = fw.InitRunOf(5).time;
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 3u);
  EXPECT_EQ(timeouts[0].param, 10);
  EXPECT_EQ(timeouts[0].time, t0 + 60);
  EXPECT_EQ(timeouts[1].param, 10);
  EXPECT_EQ(timeouts[1].time, t0 + 90);
  EXPECT_EQ(timeouts[2].who, 5);
  EXPECT_EQ(timeouts[2].param, 11);
  EXPECT_EQ(timeouts[2].time, t0 + 130);
  EXPECT_EQ(fw.Result(0), kTimerOk);
  EXPECT_EQ(fw.Result(1), kTimerOk);
  EXPECT_EQ(fw.Result(2), kTimerErr) << "StartTimer on an expired timer";
}

TEST(Timers, TheNearestTimerStoppedAndResumedLeavesEveryExpiryOnItsTick) {
  // Timers 12 (20 ticks), 13 (50) and 15 (10) start together. At 10 ticks timer 12, the
  // nearest, stops with 10 left and timer 15 restarts with 30; at 40 timer 12 resumes,
  // to fall due in timer 13's tick.
  FrameworkBoard fw(kTimerNearestMoved);
  fw.RunFor(0.1);
  const uint16_t t0 = fw.InitRunOf(0).time;
  struct Expected {
    int param;
    int after;
  };
  const Expected kExpected[] = {{15, 10}, {15, 40}, {13, 50}, {12, 50}};  // the same tick's from the highest down
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), std::size(kExpected));
  for (size_t k = 0; k < timeouts.size(); ++k) {
    EXPECT_EQ(timeouts[k].param, kExpected[k].param) << "timeout " << k;
    EXPECT_EQ(static_cast<uint16_t>(timeouts[k].time - t0), kExpected[k].after) << "timeout " << k;
  }
  EXPECT_EQ(fw.Result(0), kTimerOk);
  EXPECT_EQ(fw.Result(1), kTimerOk);
}

TEST(Timers, SetTimerChangesTheCountAndLeavesTheRunningStateAlone) {
  // Timer 12 runs with 100 and is set to 30 after 20 ticks; timer 15 is set while idle
  // (so it stays stopped) and started when timer 12 expires.
  FrameworkBoard fw(kTimerSetTimer);
  fw.RunFor(0.15);
  const uint16_t t0 = fw.InitRunOf(0).time;
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 3u);
  EXPECT_EQ(timeouts[0].param, 13);
  EXPECT_EQ(timeouts[0].time, t0 + 20);
  EXPECT_EQ(timeouts[1].param, 12);
  EXPECT_EQ(timeouts[1].time, t0 + 50);
  EXPECT_EQ(timeouts[2].param, 15);
  EXPECT_EQ(timeouts[2].time, t0 + 60);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fw.Result(i), kTimerOk);
}

TEST(Timers, AThousandMillisecondTimerExpiresAfterExactlyAThousandTicks) {
  FrameworkBoard fw(kTimer1000);
  fw.RunFor(1.1);
  const LogEntry start = fw.InitRunOf(0);
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].param, 12);
  EXPECT_EQ(timeouts[0].time, start.time + 1000);
  // The start falls inside a tick period: between 999 and 1000 periods of core-timer
  // counts, plus the few counts of dispatching.
  const uint32_t counts = timeouts[0].count - start.count;
  EXPECT_GT(counts, 999 * kTickPeriod);
  EXPECT_LE(counts, 1000 * kTickPeriod + 2000);
}

TEST(Timers, TheFreeRunningCountWrapsFrom65535To0AndTimersRunAcrossIt) {
  // A checker watches every step of ES_Timer_GetTime; timer 0 restarts itself each 1000.
  FrameworkBoard fw(kTimeWrap);
  fw.RunFor(66.1);
  EXPECT_EQ(fw.Result(0), 1) << "steps from 65535 to 0";
  EXPECT_EQ(fw.Result(1), 0) << "steps other than +1";
  const auto timeouts = Timeouts(fw);
  ASSERT_EQ(timeouts.size(), 66u);
  const uint16_t t0 = fw.InitRunOf(3).time;
  for (size_t k = 0; k < timeouts.size(); ++k) {
    EXPECT_EQ(timeouts[k].time, static_cast<uint16_t>(t0 + 1000 * (k + 1))) << "timeout " << k;
  }
}

}  // namespace
}  // namespace fwtest
