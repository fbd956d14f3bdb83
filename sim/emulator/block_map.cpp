#include "sim/emulator/block_map.h"

#include <array>
#include <optional>

#include "sim/emulator/mips_code.h"
#include "sim/emulator/target_image.h"

namespace sim::emulator {
namespace {

using Known = std::array<std::optional<uint32_t>, 32>;

// The value an instruction leaves in the register it writes, when its operands are
// known: the forms that build addresses (lui, ori, addiu and moves).
std::optional<uint32_t> Evaluate(uint32_t word, const Known& known) {
  const uint32_t opcode = word >> 26;
  const unsigned rs = (word >> 21) & 0x1F, rt = (word >> 16) & 0x1F;
  const uint32_t immediate = word & 0xFFFF;
  const auto signed_immediate = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(immediate)));
  switch (opcode) {
    case 0x0F: return immediate << 16;  // lui
    case 0x09: if (known[rs]) return *known[rs] + signed_immediate; break;  // addiu
    case 0x0D: if (known[rs]) return *known[rs] | immediate; break;         // ori
    case 0x0C: if (known[rs]) return *known[rs] & immediate; break;         // andi
    case 0x0E: if (known[rs]) return *known[rs] ^ immediate; break;         // xori
    case 0x00: {
      const uint32_t function = word & 0x3F;
      if (!known[rs] || !known[rt]) break;
      if (function == 0x21) return *known[rs] + *known[rt];  // addu (move)
      if (function == 0x25) return *known[rs] | *known[rt];  // or (move)
      if (function == 0x23) return *known[rs] - *known[rt];  // subu
      break;
    }
    default: break;
  }
  return std::nullopt;
}

// Instructions that raise an exception of their own: traps, break, syscall, sdbbp and
// the arithmetic that traps on overflow.
bool Raises(uint32_t word) {
  const uint32_t opcode = word >> 26, function = word & 0x3F;
  switch (opcode) {
    case 0x00: return function == 0x0C || function == 0x0D || (function >= 0x30 && function <= 0x36) ||
                      function == 0x20 || function == 0x22;  // syscall, break, traps, add, sub
    case 0x01: { const uint32_t rt = (word >> 16) & 0x1F; return rt >= 0x08 && rt <= 0x0E; }  // immediate traps
    case 0x08: return true;  // addi
    case 0x1C: return function == 0x3F;  // sdbbp
    default: return false;
  }
}

// Whether candidate `j` could match the address candidate `k` makes, while `k` is the
// one that made it: only when j's base register changed between the two.
bool CouldPassFor(const BlockAccess& j, const BlockAccess& k, bool base_written_between,
                  const std::optional<uint32_t>& base_at_k) {
  if (j.fixed || !base_written_between) return false;  // its own access would have come first
  if (j.store != k.store || j.size != k.size) return false;
  if (base_at_k) {
    const uint32_t address = *base_at_k + static_cast<uint32_t>(j.offset);
    if (k.fixed) return Physical(address) == Physical(k.address);
    return !PlainMemory(address, j.store);
  }
  if (!k.fixed && k.base == j.base) return j.offset == k.offset;
  return true;
}

}  // namespace

bool PlainMemory(uint32_t address, bool store) {
  if (address < 0x80000000u || address >= 0xC0000000u) return false;  // kuseg, kseg2/3: not told apart
  const uint32_t physical = Physical(address);
  if (physical - kRam.base < kRam.size) return true;
  return !store && (physical - kProgramFlash.base < kProgramFlash.size || physical - kBootFlash.base < kBootFlash.size);
}

bool Reaches(uint32_t address, uint32_t physical) {
  if (address >= 0x80000000u) return Physical(address) == physical;
  return address == physical || address + 0x40000000u == physical;  // kuseg, either mapping
}

Block AnalyseBlock(uint32_t address, const uint32_t* words, uint32_t count) {
  Block block;
  block.address = address;
  block.count = count;
  block.analysed = count > 0;
  Known known{};
  known[0] = 0;
  std::vector<int> written(count, 0);
  std::vector<Known> known_before;  // at each candidate
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t word = words[k];
    if (MayUnmaskInterrupts(word)) block.unmasks = true;
    if (IsBranchLikely(word) || Raises(word)) block.analysed = false;
    const int target = WrittenRegister(word);
    if (target == kUnknownWrite) block.analysed = false;
    written[k] = target;
    if (const std::optional<MemoryAccess> access = DecodeMemoryAccess(word)) {
      BlockAccess candidate;
      candidate.index = static_cast<uint16_t>(k);
      candidate.store = access->store;
      candidate.size = static_cast<uint8_t>(access->size);
      candidate.base = static_cast<uint8_t>(access->base);
      candidate.offset = access->offset;
      if (known[access->base]) {
        candidate.fixed = true;
        candidate.address = *known[access->base] + static_cast<uint32_t>(access->offset);
      }
      // A known unaligned address raises an exception: stepped, where it is placed.
      if (candidate.fixed && candidate.address % candidate.size != 0) block.analysed = false;
      if (!candidate.fixed || !PlainMemory(candidate.address, candidate.store)) {
        block.accesses.push_back(candidate);
        known_before.push_back(known);
      }
    }
    if (target > 0) known[static_cast<size_t>(target)] = Evaluate(word, known);
  }
  // No candidate may pass for a later one.
  for (size_t b = 1; b < block.accesses.size() && block.analysed; ++b) {
    const BlockAccess& k = block.accesses[b];
    for (size_t a = 0; a < b && block.analysed; ++a) {
      const BlockAccess& j = block.accesses[a];
      bool base_written = false;
      for (uint32_t at = j.index; at < k.index && !base_written; ++at) base_written = written[at] == j.base;
      if (CouldPassFor(j, k, base_written, known_before[b][j.base])) block.analysed = false;
    }
  }
  return block;
}

}  // namespace sim::emulator
