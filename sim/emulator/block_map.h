// The translated blocks of the image as the emulator runs them at full speed, with no
// hook per instruction: what each block holds, and which of its loads and stores may
// reach the SFR window or the CP0 page.
//
// Unicorn tells an access to those pages (its MMIO callbacks) the address and the size,
// but not the pc, which it leaves at the block's start. The access comes from one of
// the block's loads or stores, in order; the first one after the last placed that can
// have made it (its address known from the block alone, or its base register plus
// offset now equal to the address) is the one, provided no earlier candidate can look
// the same: a candidate whose base register is written after it (`lw $4, 0($4)` then
// `lw $5, 0($4)`) could. A block where that can happen, or that holds an instruction
// the analysis does not know (unaligned, linked or coprocessor accesses, reserved
// words) or a branch-likely (whose delay slot runs only when taken), is not analysed:
// the emulator steps it instruction by instruction, as it steps every block that needs
// attention inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sim::emulator {

// A load or store of the block that may reach the SFR window or the CP0 page, or fail
// (every one but those whose address, known from the block, is plain memory).
struct BlockAccess {
  uint16_t index = 0;  // of the instruction in the block
  bool store = false;
  uint8_t size = 0;
  uint8_t base = 0;
  int32_t offset = 0;
  bool fixed = false;    // its address follows from the block alone: `address`
  uint32_t address = 0;  // virtual
};

struct Block {
  uint32_t address = 0;  // virtual, of its first instruction
  uint32_t count = 0;    // instructions
  bool analysed = false;
  bool unmasks = false;  // holds an ei, a mtc0 to Status or an eret
  bool marked = false;   // a breakpoint or probe is set inside (kept by the emulator)
  std::vector<BlockAccess> accesses;
  // Analysed and not marked: it may run whole whenever nothing needs attention inside.
  bool may_run_whole() const { return analysed && !marked; }
};

// The block of `count` instruction words at `address`.
Block AnalyseBlock(uint32_t address, const uint32_t* words, uint32_t count);

// Whether a load or store at a virtual address surely reaches RAM, or flash for a load:
// no callback and no bus error.
bool PlainMemory(uint32_t address, bool store);
// Whether the virtual address `address` reaches the physical MMIO address `physical`.
bool Reaches(uint32_t address, uint32_t physical);

// The blocks met so far, by address and length (Unicorn may translate a block again
// with another length, at a breakpoint of its own or a page's end).
class BlockMap {
 public:
  // What the start of every block looks up: the block if it was met lately, with what
  // decides whether it may run whole.
  struct Slot {
    uint32_t address = 0;
    uint32_t count = 0;
    Block* block = nullptr;
    bool may_run_whole = false;
    bool unmasks = false;
  };
  const Slot& Recent(uint32_t address) const { return recent_[(address >> 2) & (kRecent - 1)]; }

  // The block, analysed from `words` on first sight; `fresh` says whether it was.
  Block& Find(uint32_t address, uint32_t count, const uint32_t* words, bool& fresh) {
    const uint64_t key = uint64_t{address} << 32 | count;
    auto found = blocks_.find(key);
    fresh = found == blocks_.end();
    if (fresh) found = blocks_.emplace(key, AnalyseBlock(address, words, count)).first;
    Block& block = found->second;
    return block;
  }
  // The block is the one its address finds lately (after its marks are set).
  void Remember(Block& block) {
    recent_[(block.address >> 2) & (kRecent - 1)] = {block.address, block.count, &block, block.may_run_whole(),
                                                      block.unmasks};
  }
  // Every block, to mark them again; the recent ones are looked up anew.
  template <typename F>
  void ForEach(F&& f) {
    for (auto& [key, block] : blocks_) f(block);
    recent_.assign(kRecent, Slot{});
  }
  size_t size() const { return blocks_.size(); }

 private:
  static constexpr uint32_t kRecent = 16384;  // 64 KB of code without two blocks on one slot
  std::unordered_map<uint64_t, Block> blocks_;  // nodes stay put: slots point into it
  std::vector<Slot> recent_ = std::vector<Slot>(kRecent);
};

}  // namespace sim::emulator
