// Interrupts at every instruction of every critical section of the image for the chip:
// each instruction from a `di` to the `ei` or `mtc0` to Status that ends its section
// (posting, kept posts, taking the next event, the console's buffer) gets a core-timer
// match and a beacon edge raised right before it runs, in a
// game with the beacon on, the follower answering and the console busy. No event,
// tick or capture may be lost or counted twice:
// - at every interrupt entry (which never falls inside a critical section) each
//   service's Ready bit says whether its queue holds events;
// - every tick is counted once: the ticks the tick handler counted are the core-timer
//   interrupts taken, and the ticks the timers processed are those the loop took;
// - no capture is lost: Input Capture 3 never overflows and ends empty.
#include <gmock/gmock.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/board/leader_board.h"
#include "sim/emulator/emulator.h"
#include "sim/peripherals/peripherals.h"

namespace sim::emulator {
namespace {

const std::string kImage = std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.elf";

constexpr bool IsDi(uint32_t word) { return (word & 0xFFE0FFFFu) == 0x41606000u; }
constexpr bool IsEi(uint32_t word) { return (word & 0xFFE0FFFFu) == 0x41606020u; }
// mtc0 rt, $12, 0: Status written back whole (RestoreInterrupts on the chip).
constexpr bool IsStatusWrite(uint32_t word) { return (word & 0xFFE0FFFFu) == 0x40806000u; }

struct Section {
  std::string function;
  uint32_t first, last;  // the di, the ei
};

// Each di with the first ei after it in the same function.
std::vector<Section> CriticalSections(const TargetImage& image) {
  std::vector<Section> sections;
  for (const image::Symbol& function : image.elf().symbols()) {
    if (function.type != STT_FUNC || function.size == 0) continue;
    // Never returns: it resets the chip. And the interrupt entries run masked (EXL).
    if (function.name.find("pic32_software_reset") != std::string::npos) continue;
    if (function.name.find("pic32_interrupt_entry") != std::string::npos) continue;
    for (uint32_t at = function.value; at + 4 <= function.value + function.size; at += 4) {
      if (!IsDi(image.elf().ReadWord(at).value_or(0))) continue;
      for (uint32_t end = at + 4; end + 4 <= function.value + function.size; end += 4) {
        const uint32_t word = image.elf().ReadWord(end).value_or(0);
        if (IsEi(word) || IsStatusWrite(word)) {
          sections.push_back({function.name, at, end});
          break;
        }
      }
    }
  }
  return sections;
}

template <typename T>
T ReadRam(Emulator& emulator, uint32_t address) {
  T value{};
  uint8_t bytes[sizeof(T)];
  if (emulator.ReadMemory(address, bytes, sizeof bytes)) std::memcpy(&value, bytes, sizeof value);
  return value;
}

uint32_t SymbolOf(const TargetImage& image, const char* mangled) {
  const std::optional<uint32_t> address = image.Symbol(mangled);
  EXPECT_TRUE(address.has_value()) << mangled;
  return address.value_or(0);
}

TEST(CriticalSections, NoInterruptAtAnyOfTheirInstructionsLosesOrDoublesAnEventATickOrACapture) {
  std::string error;
  std::unique_ptr<LeaderBoard> board = LeaderBoard::CreateFromImage(kImage, {}, error);
  ASSERT_NE(board, nullptr) << error;
  Emulator& emulator = *board->emulator();
  const TargetImage& image = emulator.image();
  const std::vector<Section> sections = CriticalSections(image);
  std::set<std::string> functions;
  for (const Section& section : sections) functions.insert(section.function);
  // The framework's posting and dispatch sections are among them (the loop takes its
  // ticks without one: the count and the taken count are each written by one side).
  const std::vector<std::string> kFramework = {"_Z16ES_PostToServiceh10ES_Event_t",
                                               "_Z20ES_PostToServiceKepth10ES_Event_t",
                                               "_Z6ES_Runv"};  // the dispatch, inline in the run loop
  EXPECT_THAT(functions, testing::IsSupersetOf(kFramework));

  const uint32_t ready = SymbolOf(image, "_ZN12_GLOBAL__N_15ReadyE");
  const uint32_t sys_ticks = SymbolOf(image, "_ZN12_GLOBAL__N_114SysTickCounterE");
  const uint32_t taken = SymbolOf(image, "_ZN12_GLOBAL__N_110TicksTakenE");
  const uint32_t processed = SymbolOf(image, "_ZN12_GLOBAL__N_114TicksProcessedE");
  const uint32_t queues = SymbolOf(image, "EventQueues");
  constexpr int kServices = 7;

  // The raising: at each instruction of a section, first a core-timer match, the next
  // time it runs a beacon edge.
  enum Raised : uint8_t { kNone = 0, kTick = 1, kEdge = 2 };
  std::map<uint32_t, uint8_t> raised;
  std::map<uint32_t, int> runs;  // while armed
  bool armed = false;
  Chip& chip = board->chip();
  for (const Section& section : sections) {
    for (uint32_t at = section.first; at <= section.last; at += 4) {
      raised[at] = kNone;
      emulator.SetProbe(at, [&, at](uint32_t, Cycles) {
        if (!armed) return;
        ++runs[at];
        uint8_t& done = raised[at];
        if ((done & kTick) == 0) {
          chip.WriteCp0(pic32::host::Cp0::kCompare, chip.ReadCp0(pic32::host::Cp0::kCount) + 1);
          done |= kTick;
        } else if ((done & kEdge) == 0) {
          board->beacon().Set({.hz = 3333});  // a rising edge at once
          done |= kEdge;
        }
      });
    }
  }

  // At every interrupt entry: queues and Ready bits agree; no capture lost.
  int core_timer_entries = 0;
  int inconsistent = 0, overflows = 0;
  InputCapture& capture = chip.peripherals().input_capture(3);
  emulator.set_on_interrupt([&](int vector, Cycles) {
    if (vector == 0) ++core_timer_entries;
    const uint16_t bits = ReadRam<uint16_t>(emulator, ready);
    for (int service = 0; service < kServices; ++service) {
      const uint32_t block = ReadRam<uint32_t>(emulator, queues + 8 * static_cast<uint32_t>(service));
      const uint8_t entries = ReadRam<uint8_t>(emulator, block + 2);  // ES_Queue_t::NumEntries
      if (((bits >> service) & 1u) != (entries != 0 ? 1u : 0u)) ++inconsistent;
    }
    if (capture.overflowed()) ++overflows;
  });

  board->RunUntil(500 * kMs);
  board->load_button().PressFor(30 * kMs, 2 * kMs);
  board->RunUntil(1000 * kMs);
  board->beacon().Set({.hz = 3333});
  board->follower().SetDefaultAnswer(0x04);
  armed = true;
  uint64_t t = 1000 * kMs;
  // Until every instruction that ran got both (a path a section never took, such as a
  // full queue's, has no instruction to raise them at).
  auto all_raised = [&] {
    return std::all_of(raised.begin(), raised.end(), [&](const auto& entry) {
      return entry.second == (kTick | kEdge) || runs[entry.first] == 0;
    });
  };
  while ((t < 4 * kS || !all_raised()) && t < 20 * kS) {
    t += 100 * kMs;
    board->Type("?");  // console text: the console's section runs too
    board->RunUntil(t);
  }
  armed = false;
  board->beacon().Off();
  board->RunUntil(t + 200 * kMs);
  board->Finish();

  std::vector<std::string> half_done;
  std::map<std::string, int> walked;  // instructions with both raised, by function
  for (const Section& section : sections) {
    for (uint32_t at = section.first; at <= section.last; at += 4) {
      if (raised[at] == (kTick | kEdge)) ++walked[section.function];
      if (runs[at] > 0 && raised[at] != (kTick | kEdge)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", at);
        half_done.push_back(text);
      }
    }
  }
  EXPECT_THAT(half_done, testing::IsEmpty()) << "instructions that ran but did not get both interrupts";
  // Each of the framework's sections that ran was walked, from its di to its end (the
  // kept posts' run only when a queue is full).
  for (const std::string& function : {kFramework[0], kFramework[2]}) EXPECT_GE(walked[function], 5) << function;

  EXPECT_EQ(inconsistent, 0) << "a Ready bit disagreed with its queue at an interrupt entry";
  EXPECT_EQ(overflows, 0) << "Input Capture 3 overflowed: a capture was lost";
  EXPECT_EQ(capture.buffered(), 0) << "captures left unread";
  const uint32_t counted = ReadRam<uint32_t>(emulator, sys_ticks);
  EXPECT_EQ(counted, static_cast<uint32_t>(core_timer_entries)) << "each core-timer interrupt counts one tick";
  EXPECT_EQ(ReadRam<uint32_t>(emulator, taken), counted) << "the loop, idle at the end, took every tick";
  EXPECT_EQ(ReadRam<uint32_t>(emulator, processed), counted) << "and the timers processed each";
  EXPECT_TRUE(board->log().Of<trace::Reset>().empty());
}

}  // namespace
}  // namespace sim::emulator
