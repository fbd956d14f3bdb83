// The emulator backend: the instruction rewriting it relies on, the image loader, and
// the image for the chip running on the board: every interrupt handler entered, a
// software reset, and idle fast-forward changing nothing in the trace.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sim/board/leader_board.h"
#include "sim/core/trace_writer.h"
#include "sim/emulator/emulator.h"
#include "sim/emulator/mips_code.h"
#include "sim/emulator/target_image.h"

namespace sim::emulator {
namespace {

const std::string kImage = std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.elf";

constexpr uint32_t Mfc0(unsigned rt, unsigned rd, unsigned sel) { return 0x40000000u | rt << 16 | rd << 11 | sel; }
constexpr uint32_t Mtc0(unsigned rt, unsigned rd, unsigned sel) { return 0x40800000u | rt << 16 | rd << 11 | sel; }
constexpr uint32_t Lw(unsigned rt, uint32_t address) { return 0x8C000000u | rt << 16 | (address & 0xFFFF); }
constexpr uint32_t Sw(unsigned rt, uint32_t address) { return 0xAC000000u | rt << 16 | (address & 0xFFFF); }

TEST(Cp0Rewrite, MovesOfRegistersTheCoreCannotServeBecomeAccessesOfTheCp0Page) {
  struct Case {
    uint32_t word;
    std::optional<uint32_t> rewritten;
    const char* what;
  };
  const Case cases[] = {
      {Mfc0(2, 9, 0), Lw(2, Cp0PageAddress(9, 0)), "mfc0 $2, Count"},
      {Mtc0(2, 11, 0), Sw(2, Cp0PageAddress(11, 0)), "mtc0 $2, Compare"},
      {Mfc0(31, 23, 0), Lw(31, Cp0PageAddress(23, 0)), "mfc0 $31, Debug"},
      {Mtc0(8, 15, 1), Sw(8, Cp0PageAddress(15, 1)), "mtc0 $8, EBase"},
      {Mtc0(8, 12, 1), Sw(8, Cp0PageAddress(12, 1)), "mtc0 $8, IntCtl"},
      {Mtc0(8, 13, 0), Sw(8, Cp0PageAddress(13, 0)), "mtc0 $8, Cause"},
      {Mfc0(8, 12, 0), std::nullopt, "mfc0 Status stays"},
      {Mtc0(26, 12, 0), Sw(26, Cp0PageAddress(12, 0)), "mtc0 Status: a change of the mask, seen"},
      {Mfc0(8, 14, 0), std::nullopt, "mfc0 EPC stays"},
      {Mtc0(26, 14, 0), std::nullopt, "mtc0 EPC stays"},
      {0x41626000u, Lw(2, Cp0PageAddress(kDiWord.reg, kDiWord.select)), "di $2"},
      {0x41636020u, Lw(3, Cp0PageAddress(kEiWord.reg, kEiWord.select)), "ei $3"},
      {0x41606020u, Lw(0, Cp0PageAddress(kEiWord.reg, kEiWord.select)), "ei"},
      {0x42000018u, std::nullopt, "eret is no move"},
      {0x8C820010u, std::nullopt, "lw is no move"},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteCp0Move(c.word), c.rewritten) << c.what;
  // The page's words are reached from $zero with a negative offset.
  EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Lw(2, Cp0PageAddress(31, 7)) & 0xFFFF))),
            Cp0PageAddress(31, 7));
  EXPECT_EQ(Cp0OfPageOffset(Cp0PageAddress(12, 1) - kCp0PageBase).reg, 12u);
  EXPECT_EQ(Cp0OfPageOffset(Cp0PageAddress(12, 1) - kCp0PageBase).select, 1u);
}

TEST(DelaySlots, EveryBranchAndJumpHasOneAndNothingElse) {
  struct Case {
    uint32_t word;
    bool delay_slot;
    const char* what;
  };
  const Case cases[] = {
      {0x10000003u, true, "b / beq"},      {0x14400003u, true, "bne"},     {0x18400003u, true, "blez"},
      {0x1C400003u, true, "bgtz"},         {0x04410003u, true, "bgez"},    {0x04400003u, true, "bltz"},
      {0x04110003u, true, "bal / bgezal"}, {0x50400003u, true, "beql"},   {0x0BF00000u, true, "j"},
      {0x0FF00000u, true, "jal"},          {0x03E00008u, true, "jr $ra"}, {0x0320F809u, true, "jalr $t9"},
      {0x24420001u, false, "addiu"},       {0x8C820010u, false, "lw"},    {0x42000018u, false, "eret"},
      {0x00000000u, false, "nop"},         {0x0000000Cu, false, "syscall"}, {0x04100003u, true, "bltzal"},
  };
  for (const Case& c : cases) EXPECT_EQ(HasDelaySlot(c.word), c.delay_slot) << c.what;
}

TEST(TargetImage, RefusesWhatIsNotAnImageForTheChip) {
  std::string error;
  EXPECT_EQ(TargetImage::Load("/nonexistent/leader.elf", error), nullptr);
  EXPECT_THAT(error, testing::HasSubstr("cannot open"));
  error.clear();
  EXPECT_EQ(TargetImage::Load("/proc/self/exe", error), nullptr);  // a host program
  EXPECT_THAT(error, testing::HasSubstr("not a 32-bit little-endian MIPS ELF file"));
}

TEST(TargetImage, LoadsEverySectionAtItsPhysicalAddressAndRewritesEveryForeignCp0Move) {
  std::string error;
  const std::unique_ptr<TargetImage> image = TargetImage::Load(kImage, error);
  ASSERT_NE(image, nullptr) << error;
  // The configuration words of the board (docs/target.md).
  EXPECT_EQ(image->device_config().devcfg3, 0xCFFFFFFFu);
  EXPECT_EQ(image->device_config().devcfg2, 0xFFF9FFD9u);
  EXPECT_EQ(image->device_config().devcfg1, 0xFF74DF59u);
  EXPECT_EQ(image->device_config().devcfg0, 0x7FFFFFFBu);
  // Read-only data (jump tables, strings) is in flash as in the file.
  const image::ElfImage& elf = image->elf();
  int checked = 0;
  for (const image::Section& section : elf.sections()) {
    if (section.name != ".rodata" && section.name != ".interrupt_vectors") continue;
    for (uint32_t offset = 0; offset + 4 <= section.size; offset += 4) {
      const uint32_t physical = Physical(section.address + offset);
      uint32_t loaded;
      std::memcpy(&loaded, &image->program_flash()[physical - kProgramFlash.base], 4);
      ASSERT_EQ(loaded, elf.ReadWord(section.address + offset)) << section.name << " + " << offset;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 2);
  // No CP0 move but reads of Status and those of EPC is left in the code, nor a di or
  // ei; Count, Compare, Debug and writes of Status are among those rewritten.
  std::set<unsigned> rewritten;
  int masks = 0;
  for (const uint32_t address : image->rewritten_moves()) {
    const uint32_t word = *elf.ReadWord(address);
    if (IsDiOrEi(word)) {
      ++masks;
      continue;
    }
    const auto move = DecodeCp0Move(word);
    ASSERT_TRUE(move.has_value());
    rewritten.insert(move->reg * 8 + move->select);
  }
  EXPECT_THAT(rewritten, testing::IsSupersetOf({9u * 8, 11u * 8, 23u * 8, 15u * 8 + 1, 12u * 8 + 1, 13u * 8, 12u * 8}));
  EXPECT_GT(masks, 0) << "the framework's critical sections";
  for (const std::vector<uint8_t>* flash : {&image->program_flash(), &image->boot_flash()}) {
    for (size_t offset = 0; offset + 4 <= flash->size(); offset += 4) {
      uint32_t word;
      std::memcpy(&word, flash->data() + offset, 4);
      EXPECT_FALSE(IsDiOrEi(word)) << "at " << offset;
      const auto move = DecodeCp0Move(word);
      if (move) {
        EXPECT_TRUE(StaysNative(*move)) << "CP0 " << move->reg << "," << move->select;
      }
    }
  }
}

// The board running the image, with the interrupt entries it makes counted by vector.
struct ImageBoard {
  explicit ImageBoard(bool fast_forward = true) {
    board = LeaderBoard::CreateFromImage(kImage, {.fast_forward = fast_forward, .seed = 1}, error);
    if (!board) return;
    board->emulator()->set_on_interrupt([this](int vector, Cycles) { ++entries[vector]; });
  }
  // A start of game: Load pressed, the red beacon, the follower reporting, a key typed.
  void PlayStartOfGame(uint64_t until_ns) {
    board->RunUntil(500 * kMs);
    board->load_button().PressFor(30 * kMs, 2 * kMs);
    board->RunUntil(1000 * kMs);
    board->beacon().Set({.hz = 3333});
    board->follower().QueueAnswer(0x04, 2);
    board->RunUntil(1500 * kMs);
    board->Type("?");
    board->RunUntil(until_ns);
    board->Finish();
  }
  std::string error;
  std::unique_ptr<LeaderBoard> board;
  std::map<int, int> entries;
};

TEST(ImageBoard, EntersEveryHandlerOfTheImagesInterruptMap) {
  ImageBoard image;
  ASSERT_NE(image.board, nullptr) << image.error;
  image.PlayStartOfGame(2500 * kMs);
  // Tick, Timer 3, Input Capture 3, SPI 1 receive, UART 1 transmit.
  for (const int vector : {0, 12, 13, 31, 32}) EXPECT_GT(image.entries[vector], 0) << "vector " << vector;
  EXPECT_GE(image.entries[0], 2400) << "a tick each millisecond";
  EXPECT_EQ(image.board->backend().boots(), 1);
  EXPECT_THAT(image.board->console(), testing::HasSubstr("sending GAME_START event to follower"));
  EXPECT_THAT(image.board->console(), testing::HasSubstr("aligned! beacon freq: 3"));
  EXPECT_EQ(image.board->log().Of<trace::Reset>().size(), 0u);
}

TEST(ImageBoard, AnInterruptOnAVectorWithoutHandlerResetsThroughTheImagesOwnVector) {
  ImageBoard image;
  ASSERT_NE(image.board, nullptr) << image.error;
  image.board->RunUntil(200 * kMs);  // past the start-up, interrupts on
  // Timer 1 (IRQ 4, vector 4), which the image binds to nothing, at level 2.
  Bus& bus = image.board->chip().bus();
  ASSERT_EQ(bus.Write(0xBF8810A8u /* IPC1SET */, 2u << 2), BusStatus::kOk);
  ASSERT_EQ(bus.Write(0xBF881068u /* IEC0SET */, 1u << 4), BusStatus::kOk);
  ASSERT_EQ(bus.Write(0xBF881038u /* IFS0SET */, 1u << 4), BusStatus::kOk);
  image.board->RunUntil(400 * kMs);
  EXPECT_EQ(image.entries[4], 1);
  const auto resets = image.board->log().Of<trace::Reset>();
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_THAT(resets[0]->Get<trace::Reset>().cause, testing::HasSubstr("software reset"));
  EXPECT_EQ(image.board->backend().boots(), 2);
  // The start-up ran again: the banner twice.
  const std::string& console = image.board->console();
  const std::string banner = "Starting Leader Service Main Function";
  ASSERT_NE(console.find(banner), std::string::npos);
  EXPECT_NE(console.find(banner, console.find(banner) + 1), std::string::npos);
}

std::vector<std::string> TraceOf(ImageBoard& image) {
  std::vector<std::string> lines;
  for (const TraceRecord& record : image.board->log().records()) {
    lines.push_back(trace::JsonLine(record, image.board->chip().clocks()));
  }
  return lines;
}

// The register accesses of a run, as lines: time, kind, register, value.
std::vector<std::string> AccessesOf(LeaderBoard& board, bool writes_only) {
  std::vector<std::string> lines;
  for (const RegisterAccess& access : board.chip().register_trace()) {
    if (writes_only && access.kind != AccessKind::kWrite) continue;
    lines.push_back(std::to_string(access.time) + " " + std::to_string(static_cast<int>(access.kind)) + " " +
                    access.name + " " + std::to_string(access.value));
  }
  return lines;
}

TEST(ImageBoard, FastForwardChangesNoByteOfTheTrace) {
  ImageBoard stepped(false), skipped(true);
  ASSERT_NE(stepped.board, nullptr) << stepped.error;
  stepped.board->chip().set_register_trace(true);
  skipped.board->chip().set_register_trace(true);
  stepped.PlayStartOfGame(2200 * kMs);
  skipped.PlayStartOfGame(2200 * kMs);
  std::set<std::string> kinds;
  for (const TraceRecord& record : stepped.board->log().records()) kinds.insert(record.kind());
  for (const char* kind : {"console", "spi", "servo", "led", "button", "beacon"}) {
    EXPECT_TRUE(kinds.count(kind)) << kind << " records make the comparison worth it";
  }
  EXPECT_EQ(stepped.board->emulator()->fast_forwarded_cycles(), 0u);
  EXPECT_GT(skipped.board->emulator()->fast_forwarded_cycles(), skipped.board->chip().now() / 2)
      << "most of the time is skipped";
  EXPECT_GT(skipped.board->emulator()->turns_replayed(), 100u) << "recorded turns proved the idle loop";
  EXPECT_EQ(skipped.entries, stepped.entries);
  const std::vector<std::string> a = TraceOf(stepped), b = TraceOf(skipped);
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(b[k], a[k]) << "line " << k;
  // Every register write at the same cycle with the same value (skipped turns of the
  // idle loop only read).
  EXPECT_EQ(AccessesOf(*skipped.board, true), AccessesOf(*stepped.board, true));
}

// Program flash run by whole blocks, each SFR and CP0 access put at its instruction, is
// the run made instruction by instruction: the same trace and the same register
// accesses, read for read, at the same cycles (idle fast-forward on in both).
TEST(ImageBoard, WholeBlocksChangeNoByteOfTheTraceOrTheRegisterAccesses) {
  ImageBoard whole, stepped;
  ASSERT_NE(whole.board, nullptr) << whole.error;
  stepped.board->emulator()->set_whole_blocks(false);
  for (ImageBoard* image : {&whole, &stepped}) image->board->chip().set_register_trace(true);
  whole.PlayStartOfGame(2200 * kMs);
  stepped.PlayStartOfGame(2200 * kMs);
  const Emulator& fast = *whole.board->emulator();
  EXPECT_GT(fast.fast_instructions(), fast.instructions() * 9 / 10) << "most instructions run by whole blocks";
  EXPECT_EQ(stepped.board->emulator()->fast_instructions(), 0u);
  EXPECT_EQ(fast.cycles(), stepped.board->emulator()->cycles());
  EXPECT_EQ(fast.instructions(), stepped.board->emulator()->instructions());
  EXPECT_EQ(whole.entries, stepped.entries);
  EXPECT_EQ(TraceOf(whole), TraceOf(stepped));
  const std::vector<std::string> a = AccessesOf(*whole.board, false), b = AccessesOf(*stepped.board, false);
  EXPECT_GT(a.size(), 10000u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << "access " << k;
}

// A run that stops on the trampoline's delay slot (the third cycle of an interrupt's
// entry) resumes after the jump, with the same cycles: slicing the run there changes
// nothing.
TEST(ImageBoard, ARunStoppedInTheInterruptEntryLosesNoCycle) {
  ImageBoard probe;
  ASSERT_NE(probe.board, nullptr) << probe.error;
  Cycles entry = 0;
  probe.board->emulator()->set_on_interrupt([&](int, Cycles now) {
    if (entry == 0 && now > 100 * kMs / 25) entry = now;
  });
  probe.board->RunUntil(150 * kMs);
  ASSERT_NE(entry, 0u);
  ImageBoard whole, sliced;
  whole.board->RunUntil(300 * kMs);
  // The trampoline: mtc0 at the entry's cycle, jr, then its delay slot (25 ns a cycle).
  sliced.board->RunUntil((entry + 2) * 25);
  sliced.board->RunUntil(300 * kMs);
  EXPECT_EQ(sliced.board->emulator()->cycles(), whole.board->emulator()->cycles());
  EXPECT_EQ(sliced.board->emulator()->instructions(), whole.board->emulator()->instructions());
  whole.board->Finish();
  sliced.board->Finish();
  EXPECT_EQ(TraceOf(sliced), TraceOf(whole));
}

// The image's SFR accesses reach the processor (its Read and Write) as a host image's
// do: in the register trace, in time order, and configuring the console's UART and the
// follower link's SPI as the host image of the same sources does.
TEST(ImageBoard, ItsRegisterAccessesReachTheProcessorAsAHostImagesDo) {
  std::string error;
  std::unique_ptr<LeaderBoard> host = LeaderBoard::Create(test::FirmwarePath("leader"), {}, error);
  ASSERT_NE(host, nullptr) << error;
  ImageBoard image;
  ASSERT_NE(image.board, nullptr) << image.error;
  using Write = std::pair<std::string, uint32_t>;
  auto configuration = [](LeaderBoard& board) {
    board.chip().set_register_trace(true);
    board.RunUntil(50 * kMs);
    std::vector<Write> writes;
    Cycles last = 0;
    for (const RegisterAccess& access : board.chip().register_trace()) {
      EXPECT_GE(access.time, last) << access.name;
      EXPECT_LE(access.time, board.now()) << access.name;
      last = access.time;
      const std::string name = access.name;
      if (access.kind == AccessKind::kWrite && (name.starts_with("U1") || name.starts_with("SPI1")) &&
          name != "U1TXREG") {
        writes.emplace_back(name, access.value);
      }
    }
    return writes;
  };
  const std::vector<Write> expected = configuration(*host);
  const std::vector<Write> written = configuration(*image.board);
  EXPECT_THAT(expected, testing::Contains(testing::Key("U1BRG")));
  EXPECT_THAT(expected, testing::Contains(testing::Key("SPI1CON")));
  EXPECT_EQ(written, expected);
}

TEST(ImageBoard, SlicesOfAnyLengthGiveTheSameRun) {
  ImageBoard whole, sliced;
  ASSERT_NE(whole.board, nullptr) << whole.error;
  whole.board->RunUntil(600 * kMs);
  for (uint64_t t = 0; t < 600 * kMs; t += 7 * kMs + 13) sliced.board->RunUntil(t);
  sliced.board->RunUntil(600 * kMs);
  whole.board->Finish();
  sliced.board->Finish();
  EXPECT_EQ(TraceOf(sliced), TraceOf(whole));
}

}  // namespace
}  // namespace sim::emulator

namespace sim::emulator {
namespace {

// A load from an address nothing answers, and an instruction fetch from RAM (which
// holds data only), reset the chip as the host model does, and the image starts again
// from its reset vector.
TEST(ImageBoard, ABusErrorResetsTheChip) {
  struct Case {
    const char* what;
    uint32_t a0;  // for the load
    bool jump;    // to where the cause says
    const char* cause;
  };
  const Case cases[] = {
      {"a load past the SFR window", 0xBF900000u, false, "bus error: read of 0xBF900000"},
      {"a fetch from RAM (KSEG0)", 0, true, "bus error: instruction fetch at 0x80000100"},
      // The emulator's second mapping of program flash is none of the chip's.
      {"a load from 8 MB above program flash", 0x9D800000u, false, "bus error: read of 0x9D800000"},
      {"a jump to 8 MB above program flash", 0, true, "bus error: instruction fetch at 0x9D800200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBoard image;
    ASSERT_NE(image.board, nullptr) << image.error;
    Emulator& emulator = *image.board->emulator();
    image.board->RunUntil(100 * kMs);
    // Any `lw $v0, 0($a0)` of the image, entered with $a0 where no memory is.
    const std::vector<uint8_t>& flash = emulator.image().program_flash();
    uint32_t load = 0;
    for (uint32_t offset = 0x200; offset + 4 <= flash.size() && load == 0; offset += 4) {
      uint32_t word;
      std::memcpy(&word, &flash[offset], 4);
      if (word == 0x8C820000u) load = 0x9D000000u + offset;
    }
    ASSERT_NE(load, 0u) << "no lw $v0, 0($a0) in the image";
    emulator.WriteRegister(4, c.a0);
    uint32_t target = load;
    if (c.jump) std::sscanf(std::strstr(c.cause, "0x"), "%x", &target);
    emulator.WriteRegister(static_cast<int>(Register::kPc), c.jump ? target : load);
    image.board->RunUntil(300 * kMs);
    const auto resets = image.board->log().Of<trace::Reset>();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_THAT(resets[0]->Get<trace::Reset>().cause, testing::HasSubstr(c.cause));
    EXPECT_EQ(image.board->backend().boots(), 2);
  }
}

// Stores to RAM take Unicorn's fast path (direct_ram_stores.h) where the library is the
// release it is written for, and land: the image's own RAM holds what it counts.
TEST(ImageBoard, StoresToRamTakeTheFastPath) {
  if (!DirectRamStoresAvailable()) GTEST_SKIP() << "not the Unicorn release the fast path is written for";
  ImageBoard image;
  ASSERT_NE(image.board, nullptr) << image.error;
  image.board->RunUntil(200 * kMs);
  Emulator& emulator = *image.board->emulator();
  EXPECT_GT(emulator.ram_pages_direct(), 0u);
  // The tick counter the tick handler keeps in RAM follows the ticks taken.
  const uint32_t counter_at = emulator.image().Symbol("_ZN12_GLOBAL__N_114SysTickCounterE").value_or(0);
  ASSERT_NE(counter_at, 0u);
  uint8_t bytes[2];
  ASSERT_TRUE(emulator.ReadMemory(counter_at, bytes, 2));
  const int counted = bytes[0] | bytes[1] << 8;
  EXPECT_GT(counted, 100);
  EXPECT_EQ(counted, image.entries[0]);
}

}  // namespace
}  // namespace sim::emulator
