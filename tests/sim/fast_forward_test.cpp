// Idle fast-forward against inputs that change at any moment: a pin that a board device
// toggles at random times, polled by the firmware in a tight loop. An event that falls
// within the loop's last access before a skip must still be seen at once.
#include <gmock/gmock.h>

#include <vector>

#include "sim/board/board_wiring.h"
#include "fixtures.h"
#include "sim/devices/beacon_sensor.h"
#include "sim/devices/push_button.h"
#include "sim/peripherals/peripherals.h"

namespace {

std::vector<sim::Cycles> MirrorEdges(bool fast_forward) {
  test::Board board("fw_pin_mirror");
  board.chip.set_fast_forward(fast_forward);
  sim::PushButton button(board.chip.board_side(), {"load", sim::pps::RB(9), false}, 5);
  std::vector<sim::Cycles> edges;
  board.chip.peripherals().pins().Watch(sim::pps::RA(3), [&](bool, sim::Cycles t) { edges.push_back(t); });
  board.RunFor(0.001);
  for (int k = 0; k < 4; ++k) {
    button.PressFor(4'000'000, 3'000'000);  // 4 ms pressed, 3 ms of bounce at each end
    board.RunFor(0.008);
  }
  return edges;
}

TEST(FastForward, SeesAPinChangeThatFallsInTheLastAccessBeforeASkip) {
  const std::vector<sim::Cycles> stepped = MirrorEdges(false);
  const std::vector<sim::Cycles> skipped = MirrorEdges(true);
  ASSERT_GT(stepped.size(), 40u) << "the bounce gives many changes";
  EXPECT_EQ(skipped, stepped);
}

// The loop reads the whole of PORTB and acts on RB9 alone; a square wave with jitter on
// RB10 changes PORTB some 4000 times meanwhile. The spin goes on through those changes
// (each is one the loop was seen to take, or none at all for the loop), and RB9's presses
// still reach RA3 at the same cycles as step by step.
struct NoisyMirror {
  std::vector<sim::Cycles> edges;
  sim::ProcessorStats stats;
  uint64_t noise_edges = 0;
};

NoisyMirror MirrorEdgesThroughNoise(bool fast_forward) {
  test::Board board("fw_pin_mirror");
  board.chip.set_fast_forward(fast_forward);
  sim::PushButton button(board.chip.board_side(), {"load", sim::pps::RB(9), false}, 5);
  sim::BeaconSensor noise(board.chip.board_side(), sim::pps::RB(10), 7);
  NoisyMirror run;
  board.chip.peripherals().pins().Watch(sim::pps::RA(3), [&](bool, sim::Cycles t) { run.edges.push_back(t); });
  board.chip.peripherals().pins().Watch(sim::pps::RB(10), [&](bool, sim::Cycles) { ++run.noise_edges; });
  board.RunFor(0.001);
  noise.Set({.hz = 50'000, .jitter = 0.2});
  for (int k = 0; k < 4; ++k) {
    button.PressFor(4'000'000, 1'000'000);
    board.RunFor(0.010);
  }
  run.stats = board.chip.stats();
  return run;
}

TEST(FastForward, GoesOnThroughChangesOfBitsTheLoopMasksOff) {
  const NoisyMirror stepped = MirrorEdgesThroughNoise(false);
  const NoisyMirror skipped = MirrorEdgesThroughNoise(true);
  ASSERT_GT(stepped.edges.size(), 8u);
  EXPECT_EQ(skipped.edges, stepped.edges);
  ASSERT_GT(skipped.noise_edges, 3000u);
  // Proven anew only at RB9's changes and at the first few of each kind of change of RB10,
  // not at every one.
  EXPECT_LT(skipped.stats.spins_detected, skipped.noise_edges / 10);
  EXPECT_GT(skipped.stats.fast_forward_jumps, skipped.noise_edges / 2);
  EXPECT_LT(skipped.stats.reads, stepped.stats.reads / 20);
}

}  // namespace
