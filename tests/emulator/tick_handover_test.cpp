// The run loop's taking of ticks in the image for the chip, with a core-timer match
// raised right before each of its instructions. The tick handler counts and marks that
// it ran; the loop, which reads only the mark when idle, clears it before it reads the
// count. So wherever a tick comes, the loop either takes it in that pass or finds the
// mark set in the next: when the loop moves on past the taking (at the call of
// ES_Timer_RetryUndelivered), a tick counted and not taken always has its mark. A mark
// cleared after the count was read would leave such a tick unmarked, waiting for the
// next tick.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/leader_board.h"
#include "sim/emulator/emulator.h"

namespace sim::emulator {
namespace {

const std::string kImage = std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.elf";

uint32_t ReadWordAt(Emulator& emulator, uint32_t address) {
  uint8_t bytes[4] = {};
  emulator.ReadMemory(address, bytes, sizeof bytes);
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

const image::Symbol* FunctionNamed(const TargetImage& image, const std::string& name) {
  for (const image::Symbol& symbol : image.elf().symbols()) {
    if (symbol.type == STT_FUNC && symbol.size != 0 && symbol.name == name) return &symbol;
  }
  ADD_FAILURE() << "no function " << name;
  return nullptr;
}

constexpr uint32_t JalTo(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

TEST(TickHandover, ATickCountedAtAnyInstructionOfTheTakingIsTakenOrMarked) {
  std::string error;
  std::unique_ptr<LeaderBoard> board = LeaderBoard::CreateFromImage(kImage, {}, error);
  ASSERT_NE(board, nullptr) << error;
  Emulator& emulator = *board->emulator();
  const TargetImage& image = emulator.image();
  const image::Symbol* run = FunctionNamed(image, "_Z6ES_Runv");
  const image::Symbol* came = FunctionNamed(image, "_Z12_HW_TickCamev");
  const image::Symbol* take = FunctionNamed(image, "_Z12_HW_TakeTickv");
  const image::Symbol* after = FunctionNamed(image, "_Z25ES_Timer_RetryUndeliveredv");
  ASSERT_TRUE(run && came && take && after);
  const std::optional<uint32_t> counter_at = image.Symbol("_ZN12_GLOBAL__N_114SysTickCounterE");
  const std::optional<uint32_t> taken_at = image.Symbol("_ZN12_GLOBAL__N_110TicksTakenE");
  const std::optional<uint32_t> mark_at = image.Symbol("_ZN12_GLOBAL__N_18TickCameE");
  const std::optional<uint32_t> processed_at = image.Symbol("_ZN12_GLOBAL__N_114TicksProcessedE");
  ASSERT_TRUE(counter_at && taken_at && mark_at && processed_at);

  // The taking: the two port functions whole, and the loop from its start to its call
  // of what follows the taking.
  std::vector<uint32_t> taking;
  for (const image::Symbol* function : {came, take}) {
    for (uint32_t at = function->value; at < function->value + function->size; at += 4) taking.push_back(at);
  }
  std::optional<uint32_t> call_after;
  for (uint32_t at = run->value; at + 4 <= run->value + run->size; at += 4) {
    taking.push_back(at);
    if (image.elf().ReadWord(at).value_or(0) == JalTo(after->value)) {
      call_after = at;
      break;
    }
  }
  ASSERT_TRUE(call_after.has_value()) << "the loop calls ES_Timer_RetryUndelivered";

  Chip& chip = board->chip();
  bool armed = false;
  std::map<uint32_t, int> runs;       // while armed
  // The match comes at Count's next step, one or two cycles on (Count runs at half the
  // core's clock): raised once at each parity of the cycle, so that the tick lands both
  // right after the instruction and one later, and each with and without a tick pending
  // (the taking's last pass, which finds none, and the others run the same instructions).
  std::map<uint32_t, uint8_t> raised;  // bit (parity + 2 * pending)
  for (uint32_t at : taking) {
    raised[at] = 0;
    emulator.SetProbe(at, [&, at](uint32_t, Cycles now) {
      if (!armed) return;
      ++runs[at];
      const bool pending = ReadWordAt(emulator, *counter_at) != ReadWordAt(emulator, *taken_at);
      const uint8_t bit = static_cast<uint8_t>(1u << ((now & 1) + (pending ? 2 : 0)));
      if ((raised[at] & bit) == 0) {
        chip.WriteCp0(pic32::host::Cp0::kCompare, chip.ReadCp0(pic32::host::Cp0::kCount) + 1);
        raised[at] = static_cast<uint8_t>(raised[at] | bit);
      }
    });
  }
  int passes = 0, unmarked = 0;
  emulator.SetProbe(after->value, [&](uint32_t, Cycles) {
    if (!armed) return;
    ++passes;
    const uint32_t counted = ReadWordAt(emulator, *counter_at);
    if (counted != ReadWordAt(emulator, *taken_at) && ReadWordAt(emulator, *mark_at) == 0) ++unmarked;
  });
  int core_timer_entries = 0;
  emulator.set_on_interrupt([&](int vector, Cycles) { core_timer_entries += vector == 0 ? 1 : 0; });

  board->RunUntil(300 * kMs);
  armed = true;
  board->RunUntil(800 * kMs);
  armed = false;
  board->RunUntil(1000 * kMs);
  board->Finish();

  std::vector<uint32_t> missed;
  for (uint32_t at : taking) {
    if (runs[at] > 0 && raised[at] == 0) missed.push_back(at);
  }
  EXPECT_THAT(missed, testing::IsEmpty()) << "instructions that ran without a tick raised before them";
  for (const image::Symbol* function : {came, take}) EXPECT_GT(runs[function->value], 0) << function->name;
  EXPECT_GT(passes, 1000) << "the loop passed the taking while armed";
  EXPECT_EQ(unmarked, 0) << "a tick counted but not taken had no mark when the loop moved on";
  const uint32_t counted = ReadWordAt(emulator, *counter_at);
  EXPECT_EQ(counted, static_cast<uint32_t>(core_timer_entries)) << "each core-timer interrupt counts one tick";
  EXPECT_EQ(ReadWordAt(emulator, *taken_at), counted) << "the loop took every tick";
  EXPECT_EQ(ReadWordAt(emulator, *processed_at), counted) << "and the timers processed each";
}

}  // namespace
}  // namespace sim::emulator
