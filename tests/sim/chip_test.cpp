// The chip model's own mechanisms: clocks from the configuration words, the event
// scheduler, the bus and its alias words, and spin detection.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/idle_detector.h"
#include "sim/core/interrupt_controller.h"
#include "sim/core/scheduler.h"

namespace {

TEST(ClockTree, BoardConfigurationWordsGive40And20MHz) {
  const auto clocks = sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu});
  ASSERT_TRUE(std::holds_alternative<sim::ClockTree>(clocks));
  const auto& tree = std::get<sim::ClockTree>(clocks);
  EXPECT_EQ(tree.sysclk_hz, 40'000'000u);
  EXPECT_EQ(tree.pbclk_hz, 20'000'000u);
  EXPECT_EQ(tree.pb_divisor, 2u);
  EXPECT_EQ(tree.Nanoseconds(40'000'000), 1'000'000'000u);
  EXPECT_EQ(tree.FromNanoseconds(86'000), 3440u);  // one UART character at 116,279 baud
}

TEST(ClockTree, OtherWordsChangeTheClocksOrAreRefused) {
  const struct {
    uint32_t devcfg2, devcfg1;
    uint32_t sysclk, pbclk;  // 0: refused
    const char* why;
  } cases[] = {
      {0xFFF9FFD9u, 0xFF74CF59u, 40'000'000, 40'000'000, ""},       // FPBDIV 1:1
      {0xFFF9FF99u, 0xFF74DF59u, 32'000'000, 16'000'000, ""},       // PLL x16
      {0xFFF9FFD9u, 0xFF74DF58u, 8'000'000, 4'000'000, ""},         // FRC without the PLL
      {0xFFF9FFD9u, 0xFF74DF5Au, 0, 0, "primary oscillator"},       // no crystal on the board
      {0xFFF9FFD8u, 0xFF74DF59u, 0, 0, "PLL input of 8000000 Hz"},  // FPLLIDIV 1: out of range
      {0xFFF8FFF9u, 0xFF74DF59u, 0, 0, "above the device's 50 MHz"},  // x24, /1: 96 MHz
  };
  for (const auto& c : cases) {
    const auto clocks = sim::DeriveClocks({0xCFFFFFFFu, c.devcfg2, c.devcfg1, 0x7FFFFFFBu});
    if (c.sysclk == 0) {
      ASSERT_TRUE(std::holds_alternative<sim::ClockError>(clocks)) << c.why;
      EXPECT_THAT(std::get<sim::ClockError>(clocks).message, ::testing::HasSubstr(c.why));
    } else {
      ASSERT_TRUE(std::holds_alternative<sim::ClockTree>(clocks));
      EXPECT_EQ(std::get<sim::ClockTree>(clocks).sysclk_hz, c.sysclk);
      EXPECT_EQ(std::get<sim::ClockTree>(clocks).pbclk_hz, c.pbclk);
    }
  }
}

TEST(Scheduler, FiresInTimeOrderThenSchedulingOrderWithNowAtEachEvent) {
  sim::Scheduler scheduler;
  std::vector<std::string> fired;
  sim::TimedEvent a(scheduler, [&] { fired.push_back("a@" + std::to_string(scheduler.now())); });
  sim::TimedEvent b(scheduler, [&] { fired.push_back("b@" + std::to_string(scheduler.now())); });
  sim::TimedEvent c(scheduler, [&] { fired.push_back("c@" + std::to_string(scheduler.now())); });
  sim::TimedEvent again(scheduler, [&] {
    fired.push_back("again@" + std::to_string(scheduler.now()));
    if (scheduler.now() < 30) again.ScheduleIn(10);
  });
  b.ScheduleAt(20);
  a.ScheduleAt(10);
  c.ScheduleAt(20);
  again.ScheduleAt(5);
  c.Cancel();
  c.ScheduleAt(20);  // rescheduled: now after b
  scheduler.AdvanceTo(25);
  EXPECT_THAT(fired, ::testing::ElementsAre("again@5", "a@10", "again@15", "b@20", "c@20", "again@25"));
  EXPECT_EQ(scheduler.now(), 25u);
  EXPECT_EQ(scheduler.NextEventTime(), 35u);
  scheduler.AdvanceTo(100);
  EXPECT_EQ(fired.back(), "again@35");
  EXPECT_EQ(scheduler.NextEventTime(), sim::kNever);
}

// A model that acts only where something changes stands for a chain of events one step
// apart: among events of equal time its event goes where the last of that chain would
// have gone, before an event scheduled later than that step and after one scheduled
// earlier, as it did when it stepped.
TEST(Scheduler, OrdersEqualTimesAsIfScheduledAtTheStepBefore) {
  sim::Scheduler scheduler;
  std::vector<std::string> fired;
  sim::TimedEvent edge(scheduler, [&] { fired.push_back("edge"); });
  sim::TimedEvent early(scheduler, [&] { fired.push_back("early"); });
  sim::TimedEvent late(scheduler, [&] { fired.push_back("late"); });
  sim::TimedEvent setter(scheduler, [&] {
    if (scheduler.now() == 10) early.ScheduleAt(100);
    if (scheduler.now() == 95) late.ScheduleAt(100);
  });
  edge.ScheduleAt(100, 90);  // scheduled at 0, as if at 90
  setter.ScheduleAt(10);
  scheduler.AdvanceTo(50);
  setter.ScheduleAt(95);
  scheduler.AdvanceTo(200);
  EXPECT_THAT(fired, ::testing::ElementsAre("early", "edge", "late"));
}

// Events that, while they fire, reschedule themselves, schedule, reschedule or cancel
// others, and destroy and rebuild others, with many equal times; checked at every
// firing against a plain list of (time, scheduling order) for what fires next, what is
// pending and the time of the next event.
TEST(Scheduler, MatchesAPlainModelWhenEventsRescheduleAndCancelWhileFiring) {
  constexpr int kEvents = 40;
  sim::Scheduler scheduler;
  std::mt19937 random(12345);
  std::map<int, std::pair<sim::Cycles, uint64_t>> model;  // pending: id -> (time, order)
  uint64_t order = 0;
  std::vector<std::unique_ptr<sim::TimedEvent>> events(kEvents);
  int fired = 0;

  auto model_front = [&] {
    return std::min_element(model.begin(), model.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  };
  auto check_model = [&] {
    ASSERT_EQ(scheduler.pending_events(), model.size());
    EXPECT_EQ(scheduler.NextEventTime(), model.empty() ? sim::kNever : model_front()->second.first);
    for (int id = 0; id < kEvents; ++id) EXPECT_EQ(events[id]->pending(), model.count(id) == 1) << "event " << id;
  };
  // Mostly near times, many of them equal; sometimes far ones, for deeper heaps.
  auto delay = [&]() -> sim::Cycles { return random() % 4 == 0 ? random() % 60 : random() % 4; };
  auto schedule = [&](int id, sim::Cycles when) {
    events[id]->ScheduleAt(when);
    model[id] = {std::max(when, scheduler.now()), order++};
  };
  std::function<void(int)> make = [&](int id) {
    events[id] = std::make_unique<sim::TimedEvent>(scheduler, [&, id] {
      ++fired;
      ASSERT_FALSE(model.empty());
      const auto expected = model_front();
      ASSERT_EQ(id, expected->first) << "at " << scheduler.now();
      ASSERT_EQ(scheduler.now(), expected->second.first);
      model.erase(expected);
      check_model();
      const sim::Cycles now = scheduler.now();
      for (int action = static_cast<int>(random() % 3); action > 0; --action) {
        const int other = static_cast<int>(random() % kEvents);
        switch (random() % 5) {
          case 0:
            schedule(id, now + delay());
            break;
          case 1:
            schedule(other, now + delay());
            break;
          case 2:
            schedule(other, now >= 2 ? now - 2 : 0);  // in the past: fires at now
            break;
          case 3:
            events[other]->Cancel();
            model.erase(other);
            break;
          default:
            if (other == id) break;  // an event does not destroy itself while it fires
            events[other].reset();
            model.erase(other);
            make(other);
            break;
        }
        check_model();
      }
    });
  };
  for (int id = 0; id < kEvents; ++id) make(id);
  for (int id = 0; id < kEvents; ++id) schedule(id, delay());
  for (sim::Cycles until = 0; until < 5000 && !model.empty(); until += 1 + random() % 5) {
    scheduler.AdvanceTo(until);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(scheduler.now(), until);
    check_model();
    if (!model.empty()) {
      EXPECT_GT(model_front()->second.first, until);
    }
    if (model.size() < kEvents / 2) schedule(static_cast<int>(random() % kEvents), until + 1 + delay());
  }
  EXPECT_GT(fired, 1000);  // the run went through many firings, not a few
}

TEST(Bus, AliasWordsChangeOnlyTheBitsWrittenAsOne) {
  sim::Bus bus;
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  bus.Define("LATB", {.write_mask = 0xFFFFu,
                      .reset_mask = 0xFFFFu,
                      .written = [&](uint32_t old_value, uint32_t new_value) { writes.emplace_back(old_value, new_value); }});
  const uint32_t latb = 0xBF886130u;
  bus.Write(latb, 0x12345u);      // bits above 15 do not exist
  bus.Write(latb + 4, 0x0005u);   // CLR
  bus.Write(latb + 8, 0x8000u);   // SET
  bus.Write(latb + 12, 0x00F0u);  // INV
  EXPECT_EQ(bus.Read(latb).value, ((0x2345u & ~0x5u) | 0x8000u) ^ 0xF0u);
  EXPECT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1], std::make_pair(0x2345u, 0x2340u));
  EXPECT_STREQ(bus.NameOf(latb + 8), "LATBSET");
}

// Clear-only bits go to 0 by any write that clears them and never to 1 by a write;
// locked bits keep their value, whatever word is written, while the lock holds; the
// write hook sees the value the register took.
TEST(Bus, AccessModesApplyToEveryWordOfARegister) {
  constexpr uint32_t kClearOnly = 0x2u, kLocked = 0x30u, kLockBit = 0x8000u;
  const uint32_t latb = 0xBF886130u;
  const struct {
    const char* what;
    uint32_t before;
    uint32_t offset;  // 0, CLR, SET, INV
    uint32_t written;
    uint32_t after;
  } cases[] = {
      {"a write cannot set a clear-only bit", 0x0000u, 0, kClearOnly, 0x0000u},
      {"nor can SET", 0x0000u, pic32::kSetOffset, kClearOnly, 0x0000u},
      {"nor INV", 0x0000u, pic32::kInvOffset, kClearOnly, 0x0000u},
      {"a write of 0 clears it", kClearOnly, 0, 0x0000u, 0x0000u},
      {"so do CLR and INV", kClearOnly, pic32::kInvOffset, kClearOnly, 0x0000u},
      {"a write of 1 keeps it", kClearOnly | 0x1u, 0, kClearOnly, kClearOnly},
      {"locked bits stay while the lock bit stays set", kLockBit | 0x10u, 0, kLockBit | 0x21u, kLockBit | 0x11u},
      {"and through SET", kLockBit, pic32::kSetOffset, 0x30u, kLockBit},
      {"they change in the write that clears the lock bit", kLockBit | 0x10u, 0, 0x20u, 0x20u},
      {"and while it is clear", 0x00u, 0, 0x30u, 0x30u},
      {"and in the write that sets it", 0x10u, 0, kLockBit | 0x20u, kLockBit | 0x20u},
  };
  for (const auto& c : cases) {
    sim::Bus bus;
    uint32_t seen = 0xDEADu;
    sim::Register& reg = bus.Define("LATB", {.write_mask = 0xFFFFu,
                                             .reset_mask = 0xFFFFu,
                                             .clear_only = kClearOnly,
                                             .lock_bits = kLocked,
                                             .locked = [](uint32_t o, uint32_t n) { return (o & n & kLockBit) != 0; },
                                             .written = [&](uint32_t, uint32_t n) { seen = n; }});
    reg.set_value(c.before);
    bus.Write(latb + c.offset, c.written);
    EXPECT_EQ(bus.Read(latb).value, c.after) << c.what;
    EXPECT_EQ(seen, c.after) << c.what;
  }
}

TEST(Bus, UnmodelledRegistersReadTheirResetValueAndAreRecorded) {
  sim::Bus bus;
  EXPECT_EQ(bus.Read(0xBF800820u).value, 0xFFFFu);  // PR2, no model declared it here
  bus.Write(0xBF800820u, 7);
  EXPECT_EQ(bus.Read(0xBF800820u).value, 0xFFFFu);
  EXPECT_EQ(bus.Read(0xBF80F700u).value, 0u);  // a hole in the SFR window
  ASSERT_EQ(bus.unmodelled_accesses().size(), 4u);
  EXPECT_TRUE(bus.unmodelled_accesses()[1].write);
  EXPECT_STREQ(bus.NameOf(0xBF800820u), "PR2");
  EXPECT_STREQ(bus.NameOf(0xBF80F700u), "");
}

TEST(Bus, MemoryRegionsAndBusErrors) {
  sim::Bus bus;
  EXPECT_EQ(bus.Write(0xA0000100u, 0xCAFEu), sim::BusStatus::kOk);
  EXPECT_EQ(bus.Read(0x80000100u).value, 0xCAFEu);  // RAM seen through KSEG0 and KSEG1
  EXPECT_EQ(bus.Read(0xBFC00BFCu).status, sim::BusStatus::kOk);
  const uint32_t errors[] = {0x00001000u, 0xA0010000u, 0x9D040000u, 0xC0000000u, 0xA0000102u};
  for (uint32_t address : errors) EXPECT_EQ(bus.Read(address).status, sim::BusStatus::kBusError) << std::hex << address;
  EXPECT_EQ(bus.Write(0x9D000000u, 0), sim::BusStatus::kBusError);  // flash is not written by stores
}

// A read of `where` that returned `value`.
sim::QuietAccess Read(uint32_t where, uint32_t value = 0) { return {sim::QuietAccess::kRead, where, value}; }

TEST(IdleDetector, TakesOnlyLongRepeatsWithoutChangeAsASpin) {
  sim::IdleDetector detector;
  // A three-access loop: two reads and a CPU operation of different costs.
  auto turn = [&] {
    detector.Quiet(Read(1), 4);
    detector.Quiet(Read(2), 4);
    detector.Quiet(Read(3), 1);
  };
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_EQ(detector.LoopCost(), 0u) << "fifteen accesses are not enough evidence";
  turn();
  EXPECT_EQ(detector.LoopCost(), 9u);
  detector.Break();
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_EQ(detector.LoopCost(), 0u) << "a write starts the count again";
  for (uint32_t i = 0; i < 40; ++i) detector.Quiet(Read(5, i), 4);
  EXPECT_EQ(detector.LoopCost(), 0u) << "changing values are no spin";
}

// Two different accesses never pass for the same. Reads that walk through registers
// 4 bytes apart, with values that differ 24 bits further up, are all one access to a
// signature that packs address << 24 ^ value ^ value << 40 into 64 bits: the walk
// would have been taken for a loop of one access.
TEST(IdleDetector, ComparesAccessesExactly) {
  sim::IdleDetector walk;
  for (uint32_t i = 0; i < 64; ++i) walk.Quiet(Read(0xBF886000u + 4 * i, 0x10u ^ ((4 * i) << 24)), 4);
  EXPECT_EQ(walk.LoopCost(), 0u) << "no access repeats";
  sim::IdleDetector loop;  // two of those reads, over and over
  for (uint32_t i = 0; i < 64; ++i) loop.Quiet(Read(0xBF886000u + 4 * (i % 2), 0x10u ^ ((4 * (i % 2)) << 24)), 4);
  EXPECT_EQ(loop.LoopCost(), 8u);
}

// A spin whose values change (an event), that an interrupt handler or a critical
// section interrupted, is known again after two turns, but only with the same
// accesses; a write, or another loop, needs the full evidence again.
TEST(IdleDetector, KnowsAnInterruptedSpinAgainAfterTwoTurnsOfItsShape) {
  sim::IdleDetector detector;
  // Two reads and a no-op; `value` is what the second read returns.
  auto turn = [&](uint32_t value, uint32_t second_register = 2) {
    detector.Quiet(Read(1), 4);
    detector.Quiet(Read(second_register, value), 4);
    detector.Quiet(Read(3), 1);
  };
  auto turns = [&](int n, uint32_t value, uint32_t second_register = 2) {
    for (int i = 0; i < n; ++i) turn(value, second_register);
  };
  turns(6, 0);
  const sim::IdleDetector::Detection first = detector.Detect();
  ASSERT_EQ(first.cost, 9u);
  EXPECT_FALSE(first.known);
  detector.Remember(first);

  detector.Resume();
  turn(1);
  EXPECT_EQ(detector.LoopCost(), 0u) << "one turn with the new value proves nothing";
  turn(1);
  EXPECT_EQ(detector.Detect().cost, 9u);
  EXPECT_TRUE(detector.Detect().known);

  detector.Resume();
  turns(2, 5, 7);  // another register: another loop
  EXPECT_EQ(detector.LoopCost(), 0u);
  turns(4, 5, 7);
  EXPECT_EQ(detector.LoopCost(), 9u) << "after the full evidence";

  detector.Break();
  turns(2, 0);
  EXPECT_EQ(detector.LoopCost(), 0u) << "a write forgets the loop";

  // A handler's own accesses neither use nor disturb the interrupted loop.
  turns(6, 0);
  detector.Remember(detector.Detect());
  detector.EnterHandler();
  EXPECT_EQ(detector.known().period, 0);
  detector.Quiet(Read(42), 4);
  detector.Break();
  detector.LeaveHandler();
  EXPECT_EQ(detector.known().period, 3);
  turns(2, 9);
  EXPECT_EQ(detector.LoopCost(), 9u);
}

}  // namespace

namespace {

// The summary asked before every access follows every way a flag or an enable changes:
// a model raising or clearing, firmware writes to the word and its alias words, reset.
TEST(InterruptController, AnyPendingFollowsEveryChangeOfFlagsAndEnables) {
  sim::Bus bus;
  sim::InterruptController interrupts(bus);
  constexpr int kIrqT3 = 12, kIrqU1Tx = 41;
  const uint32_t ifs0 = bus.Find("IFS0")->address(), iec0 = bus.Find("IEC0")->address();
  const uint32_t iec1 = bus.Find("IEC1")->address();
  EXPECT_FALSE(interrupts.AnyPending());
  interrupts.Raise(kIrqT3);
  EXPECT_FALSE(interrupts.AnyPending()) << "a flag without its enable";
  bus.Write(iec0 + pic32::kSetOffset, 1u << kIrqT3);
  EXPECT_TRUE(interrupts.AnyPending());
  bus.Write(ifs0 + pic32::kClrOffset, 1u << kIrqT3);
  EXPECT_FALSE(interrupts.AnyPending()) << "the firmware cleared the flag";
  bus.Write(ifs0 + pic32::kInvOffset, 1u << kIrqT3);
  EXPECT_TRUE(interrupts.AnyPending()) << "the firmware set it through INV";
  interrupts.Clear(kIrqT3);
  EXPECT_FALSE(interrupts.AnyPending());

  bus.Write(iec1, 1u << (kIrqU1Tx - 32));
  interrupts.Raise(kIrqU1Tx);
  EXPECT_TRUE(interrupts.AnyPending()) << "the second word";
  bus.ResetRegisters();
  EXPECT_FALSE(interrupts.AnyPending()) << "reset clears flags and enables";
}

// A no-op counts with the access after it: a loop of reads padded with a no-op is known
// again after two turns of its reads; a loop of no-ops alone is a spin too.
TEST(IdleDetector, CountsANoOpWithTheAccessAfterIt) {
  sim::IdleDetector detector;
  auto turn = [&](uint32_t value) {
    detector.Idle(1);
    detector.Quiet(Read(1), 4);
    detector.Quiet(Read(2, value), 4);
  };
  for (int i = 0; i < 8; ++i) turn(0);
  const sim::IdleDetector::Detection first = detector.Detect();
  ASSERT_EQ(first.period, 2);
  EXPECT_EQ(first.cost, 9u) << "the no-op's cycle belongs to the turn";
  detector.Remember(first);

  // An event between the no-op and the read that follows it.
  detector.Idle(1);
  detector.Resume();
  detector.Quiet(Read(1), 4);
  detector.Quiet(Read(2, 1), 4);
  turn(1);
  EXPECT_TRUE(detector.Detect().known) << "the no-op before the event still counts with its read";

  sim::IdleDetector halted;
  bool checked = false;
  for (int i = 0; i < 64; ++i) checked = halted.Idle(1) || checked;
  EXPECT_TRUE(checked);
  EXPECT_EQ(halted.LoopCost(), 2u) << "two no-ops in a row make an entry";
}

}  // namespace
