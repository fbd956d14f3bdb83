// The event queue and the bit tables, linked straight into the test with a bus that
// models only interrupt masking.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <deque>
#include <random>
#include <vector>

#include "ES_LookupTables.h"
#include "ES_Queue.h"
#include "interrupt_mask_bus.h"

namespace fwtest {
namespace {

ES_Event_t Key(uint16_t param) { return ES_Event_t{EV_NEW_KEY, param}; }

// Removes every event and returns their parameters.
std::vector<uint16_t> Drain(ES_Event_t* block) {
  std::vector<uint16_t> params;
  ES_Event_t event;
  // The loop asks for emptiness instead of using ES_DeQueue's result, which is 0 both for an empty
  // queue and after the last event was taken.
  while (!ES_IsQueueEmpty(block)) {
    ES_DeQueue(block, &event);
    params.push_back(event.EventParam);
  }
  return params;
}

class Queue : public ::testing::Test {
 protected:
  // Its constructor installs it as the global host bus, so it must exist before a queue operation
  // masks interrupts. Each test gets a fresh one, with interrupts enabled and the counters at 0.
  InterruptMaskBus bus;
  // Zeroed for each test, which AZeroedBlockIsAQueueOfCapacityZero relies on. With 256 slots, even
  // the largest block of 255 leaves one slot behind it to check for overruns.
  std::array<ES_Event_t, 256> block{};
};

struct Capacity {
  uint8_t block_size;
  uint8_t capacity;
};

class QueueCapacity : public Queue, public ::testing::WithParamInterface<Capacity> {};

TEST_P(QueueCapacity, HoldsBlockSizeMinusOneEventsInOrderAndRefusesTheNext) {
  const auto [block_size, capacity] = GetParam();
  // Fills all slots with a parameter that no queued key uses, so a stray write shows up.
  const ES_Event_t untouched{HW_BUTTONUP, 0xDEAD};
  block.fill(untouched);
  EXPECT_EQ(ES_InitQueue(block.data(), block_size), capacity);
  std::vector<uint16_t> expected;
  for (uint16_t i = 0; i < capacity; ++i) {
    EXPECT_TRUE(ES_EnQueueFIFO(block.data(), Key(i)));
    expected.push_back(i);
  }
  // The refused keys carry their own parameters, so one stored by mistake would disturb the
  // drained sequence below.
  EXPECT_FALSE(ES_EnQueueFIFO(block.data(), Key(0xF1)));
  EXPECT_FALSE(ES_EnQueueLIFO(block.data(), Key(0xF2)));
  // Nothing was written past the block's own slots.
  const size_t used = block_size == 0 ? 1 : block_size;
  for (size_t slot = used; slot < block.size(); ++slot) {
    EXPECT_EQ(block[slot].EventParam, untouched.EventParam) << "slot " << slot;
  }
  EXPECT_EQ(Drain(block.data()), expected);
}

void PrintTo(const Capacity& c, std::ostream* os) { *os << "block of " << int{c.block_size}; }

// A block of 0 slots holds nothing instead of a capacity of 255 that overruns it.
INSTANTIATE_TEST_SUITE_P(Blocks, QueueCapacity,
                         ::testing::Values(Capacity{0, 0}, Capacity{1, 0}, Capacity{3, 2}, Capacity{4, 3},
                                           Capacity{6, 5}, Capacity{255, 254}),
                         [](const auto& param_info) { return "Slots" + std::to_string(param_info.param.block_size); });

TEST_F(Queue, FifoOrderSurvivesWrapAround) {
  ES_InitQueue(block.data(), 4);
  for (const uint16_t p : {uint16_t{0xA}, uint16_t{0xB}, uint16_t{0xC}}) ASSERT_TRUE(ES_EnQueueFIFO(block.data(), Key(p)));
  ES_Event_t event;
  EXPECT_EQ(ES_DeQueue(block.data(), &event), 2);
  EXPECT_EQ(event.EventParam, 0xA);
  EXPECT_EQ(ES_DeQueue(block.data(), &event), 1);
  EXPECT_EQ(event.EventParam, 0xB);
  // Three events filled positions 0 to 2 and two were removed, so 0xD and 0xE go into positions 0
  // and 1 behind 0xC at position 2.
  EXPECT_TRUE(ES_EnQueueFIFO(block.data(), Key(0xD)));
  EXPECT_TRUE(ES_EnQueueFIFO(block.data(), Key(0xE)));
  EXPECT_EQ(Drain(block.data()), (std::vector<uint16_t>{0xC, 0xD, 0xE}));
}

TEST_F(Queue, LifoFromTheFirstPositionGoesToTheLastAndComesOutFirst) {
  ES_InitQueue(block.data(), 4);
  // On an empty queue the front is position 0, so inserting before it wraps to position 2. The
  // FIFO event then takes position 0 and the next LIFO event position 1, giving 0x3, 0x1, 0x2.
  EXPECT_TRUE(ES_EnQueueLIFO(block.data(), Key(0x1)));
  EXPECT_EQ(block[3].EventParam, 0x1) << "logical position 2 is slot 3";
  EXPECT_TRUE(ES_EnQueueFIFO(block.data(), Key(0x2)));
  EXPECT_TRUE(ES_EnQueueLIFO(block.data(), Key(0x3)));
  EXPECT_FALSE(ES_EnQueueLIFO(block.data(), Key(0x4)));
  EXPECT_EQ(Drain(block.data()), (std::vector<uint16_t>{0x3, 0x1, 0x2}));
}

TEST_F(Queue, EmptyQueueYieldsNoEventWithoutMaskingInterrupts) {
  ES_InitQueue(block.data(), 4);
  // Starts with a real key so that the checks prove ES_DeQueue overwrites the event.
  ES_Event_t event = Key(0x55);
  EXPECT_EQ(ES_DeQueue(block.data(), &event), 0);
  EXPECT_EQ(event.EventType, ES_NO_EVENT);
  EXPECT_EQ(event.EventParam, 0);
  EXPECT_EQ(bus.disables, 0);
  // Removing the last event also returns 0.
  ES_EnQueueFIFO(block.data(), Key(0x66));
  EXPECT_EQ(ES_DeQueue(block.data(), &event), 0);
  EXPECT_EQ(event.EventParam, 0x66);
}

TEST_F(Queue, ReinitialisingForgetsHeldEvents) {
  ES_InitQueue(block.data(), 6);
  ES_EnQueueFIFO(block.data(), Key(1));
  ES_EnQueueFIFO(block.data(), Key(2));
  EXPECT_EQ(ES_InitQueue(block.data(), 6), 5);
  EXPECT_TRUE(ES_IsQueueEmpty(block.data()));
  // All five fit only if the two events queued earlier no longer count.
  for (uint16_t i = 0; i < 5; ++i) EXPECT_TRUE(ES_EnQueueFIFO(block.data(), Key(i)));
  EXPECT_FALSE(ES_EnQueueFIFO(block.data(), Key(5)));
}

TEST_F(Queue, AZeroedBlockIsAQueueOfCapacityZero) {
  EXPECT_TRUE(ES_IsQueueEmpty(block.data()));
  EXPECT_FALSE(ES_EnQueueFIFO(block.data(), Key(1)));
  EXPECT_FALSE(ES_EnQueueLIFO(block.data(), Key(1)));
}

TEST_F(Queue, EachChangeIsOneCriticalSectionThatRestoresWhatItFound) {
  ES_InitQueue(block.data(), 4);
  // The second round starts with interrupts already masked, and they must still be masked
  // afterwards. Two inserts and two removals leave the queue empty for the next round and account
  // for the four critical sections.
  for (const bool enabled : {true, false}) {
    bus.enabled = enabled;
    const int before = bus.disables;
    ES_EnQueueFIFO(block.data(), Key(1));
    ES_EnQueueLIFO(block.data(), Key(2));
    ES_Event_t event;
    ES_DeQueue(block.data(), &event);
    ES_DeQueue(block.data(), &event);
    EXPECT_EQ(bus.disables - before, 4);
    EXPECT_EQ(bus.disables, bus.restores);
    EXPECT_EQ(bus.enabled, enabled);
  }
}

TEST_F(Queue, MatchesAReferenceQueueUnderRandomOperations) {
  // A fixed seed makes a failing sequence repeatable.
  std::mt19937 random(12345);
  for (const int size : {2, 3, 4, 7, 255}) {
    ES_InitQueue(block.data(), static_cast<uint8_t>(size));
    std::deque<uint16_t> reference;
    for (uint16_t step = 0; step < 5000; ++step) {
      const auto op = random() % 3;
      // One slot is not usable for events: size 2 is full with a single event, size 255 with 254.
      const bool full = reference.size() == static_cast<size_t>(size - 1);
      if (op == 0) {
        // The step number is the parameter, so every event within one size is unique and a swapped
        // order is noticed.
        EXPECT_EQ(ES_EnQueueFIFO(block.data(), Key(step)), !full);
        if (!full) reference.push_back(step);
      } else if (op == 1) {
        EXPECT_EQ(ES_EnQueueLIFO(block.data(), Key(step)), !full);
        if (!full) reference.push_front(step);
      } else {
        ES_Event_t event;
        const uint8_t left = ES_DeQueue(block.data(), &event);
        if (reference.empty()) {
          EXPECT_EQ(event.EventType, ES_NO_EVENT);
        } else {
          EXPECT_EQ(event.EventParam, reference.front());
          reference.pop_front();
        }
        // Compared after the pop, since the result counts the events still queued; on an empty
        // queue both are 0.
        EXPECT_EQ(left, reference.size());
      }
      // Stops at the first mismatch, because the queue and the reference would disagree from then
      // on.
      ASSERT_EQ(ES_IsQueueEmpty(block.data()), reference.empty()) << "size " << size << " step " << step;
    }
  }
}

TEST(LookupTables, HighestSetBit) {
  // Zero has no set bit and yields 128, which cannot be mistaken for a bit number from 0 to 15.
  const std::pair<uint16_t, uint8_t> kCases[] = {{0, 128},        {1, 0},         {0x8000, 15},
                                                 {0x0F00, 11},    {0x1234, 12},   {0x00FF, 7}};
  for (const auto& [value, bit] : kCases) EXPECT_EQ(ES_GetMSBitSet(value), bit) << std::hex << value;
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never end the
  // loop. For 0x1234 the bit width is 13, so the expected bit is 12.
  for (uint32_t value = 1; value <= 0xFFFF; ++value) {
    ASSERT_EQ(ES_GetMSBitSet(static_cast<uint16_t>(value)), std::bit_width(value) - 1) << std::hex << value;
  }
  for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(BitNum2SetMask[n], 1u << n);
}

}  // namespace
}  // namespace fwtest
