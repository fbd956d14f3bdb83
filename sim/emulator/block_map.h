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
  bool analysed_marks = false;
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
  // The block, analysed from `words` on first sight.
  Block& Find(uint32_t address, uint32_t count, const uint32_t* words) {
    if (Block* block = Recent(address, count)) return *block;
    const uint64_t key = uint64_t{address} << 32 | count;
    auto found = blocks_.find(key);
    if (found == blocks_.end()) found = blocks_.emplace(key, AnalyseBlock(address, words, count)).first;
    recent_[(address >> 2) & (kRecent - 1)] = {address, count, &found->second};
    return found->second;
  }
  // The block if it was met lately: the look-up of every block's start.
  Block* Recent(uint32_t address, uint32_t count) const {
    const Slot& slot = recent_[(address >> 2) & (kRecent - 1)];
    return slot.address == address && slot.count == count ? slot.block : nullptr;
  }
  // Every block, to mark them again.
  template <typename F>
  void ForEach(F&& f) {
    for (auto& [key, block] : blocks_) f(block);
  }
  size_t size() const { return blocks_.size(); }

 private:
  static constexpr uint32_t kRecent = 4096;
  struct Slot {
    uint32_t address = 0;
    uint32_t count = 0;
    Block* block = nullptr;
  };
  std::unordered_map<uint64_t, Block> blocks_;  // nodes stay put: slots point into it
  std::vector<Slot> recent_ = std::vector<Slot>(kRecent);
};

}  // namespace sim::emulator
