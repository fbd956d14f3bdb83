// The analysis of translated blocks that lets a block run whole: which of its loads and
// stores may reach the SFR window or the CP0 page (or fail), where their addresses are
// known from the block alone, and the blocks where an access could not be put at its
// instruction for sure, which are stepped instead.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "sim/emulator/block_map.h"
#include "sim/emulator/mips_code.h"

namespace sim::emulator {
namespace {

// The words of MIPS32 the cases are written in.
constexpr uint32_t Lui(unsigned rt, uint32_t upper) { return 0x3C000000u | rt << 16 | upper; }
constexpr uint32_t Ori(unsigned rt, unsigned rs, uint32_t lower) { return 0x34000000u | rs << 21 | rt << 16 | lower; }
constexpr uint32_t Addiu(unsigned rt, unsigned rs, int16_t value) {
  return 0x24000000u | rs << 21 | rt << 16 | static_cast<uint16_t>(value);
}
constexpr uint32_t Lw(unsigned rt, int16_t offset, unsigned base) {
  return 0x8C000000u | base << 21 | rt << 16 | static_cast<uint16_t>(offset);
}
constexpr uint32_t Lbu(unsigned rt, int16_t offset, unsigned base) {
  return 0x90000000u | base << 21 | rt << 16 | static_cast<uint16_t>(offset);
}
constexpr uint32_t Sw(unsigned rt, int16_t offset, unsigned base) {
  return 0xAC000000u | base << 21 | rt << 16 | static_cast<uint16_t>(offset);
}
constexpr uint32_t Lwl(unsigned rt, int16_t offset, unsigned base) {
  return 0x88000000u | base << 21 | rt << 16 | static_cast<uint16_t>(offset);
}
constexpr uint32_t kJrRa = 0x03E00008u, kNop = 0, kTeq = 0x00850034u /* teq $4, $5 */;
constexpr uint32_t Beql(unsigned rs, unsigned rt) { return 0x50000000u | rs << 21 | rt << 16 | 4; }
constexpr unsigned kSp = 29, kAt = 1;

TEST(BlockMap, PlacesEachAccessThatMayReachAnSfrAndStepsBlocksWhereOneCouldPassForAnother) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    bool analysed;
    std::vector<std::string> accesses;  // "index: fixed ADDRESS" or "index: base N"
  };
  const Case cases[] = {
      {"an SFR read by lui and ori", {Lui(kAt, 0xBF88), Ori(kAt, kAt, 0x6120), Lw(kAt, 0, kAt), kJrRa, kNop},
       true, {"2: fixed 0xBF886120"}},
      {"static data in RAM is no candidate", {Lui(kAt, 0x8000), Lbu(2, 400, kAt), Sw(2, 404, kAt), kJrRa, kNop},
       true, {}},
      {"a read of Count, rewritten to the CP0 page", {*RewriteCp0Move(0x40024800u /* mfc0 $2, $9 */), kJrRa, kNop},
       true, {"0: fixed 0xFFFFF120"}},
      {"stack accesses: their base is known only when they run",
       {Addiu(kSp, kSp, -8), Sw(31, 4, kSp), Lui(kAt, 0xBF88), Lw(2, 0x1030, kAt), Lw(31, 4, kSp), kJrRa,
        Addiu(kSp, kSp, 8)},
       true, {"1: base 29", "3: fixed 0xBF881030", "4: base 29"}},
      {"a load through a pointer it loaded, then another through another register: the first "
       "could pass for the second",
       {Lw(kAt, 0, kAt), Lw(2, 0, 2), kJrRa, kNop}, false, {}},
      {"through the same register at other offsets: it cannot", {Lw(kAt, 0, kAt), Lw(2, 4, kAt), kJrRa, kNop},
       true, {"0: base 1", "1: base 1"}},
      {"of another size: it cannot", {Lw(kAt, 0, kAt), Lbu(2, 0, 2), kJrRa, kNop}, true, {"0: base 1", "1: base 2"}},
      {"an unaligned access the analysis does not follow", {Lwl(2, 3, 4), kJrRa, kNop}, false, {}},
      {"a trap raises an exception of its own", {kTeq, kJrRa, kNop}, false, {}},
      {"a branch-likely's delay slot runs only when taken", {Beql(4, 5), kNop}, false, {}},
      {"a known unaligned SFR address", {Lui(kAt, 0xBF88), Lw(2, 0x1032, kAt), kJrRa, kNop}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Block block = AnalyseBlock(0x9D001000u, c.words.data(), static_cast<uint32_t>(c.words.size()));
    EXPECT_EQ(block.count, c.words.size());
    EXPECT_EQ(block.analysed, c.analysed);
    if (!c.analysed) continue;
    std::vector<std::string> accesses;
    for (const BlockAccess& access : block.accesses) {
      char text[48];
      if (access.fixed) {
        std::snprintf(text, sizeof text, "%u: fixed 0x%08X", access.index, access.address);
      } else {
        std::snprintf(text, sizeof text, "%u: base %u", access.index, access.base);
      }
      accesses.push_back(text);
    }
    EXPECT_EQ(accesses, c.accesses);
  }
}

TEST(BlockMap, KnowsTheBlocksThatMayOpenTheInterruptMask) {
  // eret stays native; di, ei and mtc0 to Status become accesses the emulator sees.
  const uint32_t eret[] = {0x42000018u};
  EXPECT_TRUE(AnalyseBlock(0x9D000000u, eret, 1).unmasks);
  const uint32_t ei[] = {*RewriteCp0Move(0x41606020u), kJrRa, kNop};
  const Block rewritten = AnalyseBlock(0x9D000000u, ei, 3);
  EXPECT_FALSE(rewritten.unmasks);
  ASSERT_EQ(rewritten.accesses.size(), 1u);
  EXPECT_EQ(rewritten.accesses[0].address, Cp0PageAddress(kEiWord.reg, kEiWord.select));
  EXPECT_TRUE(ChangesStatus(ei[0]));
  EXPECT_EQ(UseOfRegisters(ei[0]).writes >> kStatusBit & 1, 1u) << "a change of Status, as the recorded turns see it";
}

TEST(BlockMap, FindsABlockByAddressAndLength) {
  BlockMap map;
  const uint32_t words[] = {Lui(kAt, 0xBF88), Lw(2, 0x1030, kAt), kJrRa, kNop};
  bool fresh = false;
  Block& first = map.Find(0x9D000100u, 4, words, fresh);
  EXPECT_TRUE(fresh);
  map.Remember(first);
  EXPECT_EQ(map.Recent(0x9D000100u).block, &first);
  // The same start translated shorter (a page's end, a breakpoint of Unicorn's) is
  // another block.
  Block& shorter = map.Find(0x9D000100u, 2, words, fresh);
  EXPECT_NE(&shorter, &first);
  EXPECT_EQ(shorter.count, 2u);
  EXPECT_EQ(&map.Find(0x9D000100u, 4, words, fresh), &first);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(map.size(), 2u);
}

}  // namespace
}  // namespace sim::emulator
