// What the emulator needs to know about MIPS32 instruction words: whether one is a
// branch or jump (the next word is its delay slot), the rewriting of the CP0 moves that
// Unicorn cannot serve into loads and stores of a private page that the chip model
// answers, and, for the analysis of translated blocks (block_map.h), the loads and
// stores, the register each instruction writes and the jumps that link.
#pragma once

#include <cstdint>
#include <optional>

namespace sim::emulator {

// The CP0 page: a page of kseg3 that no PIC32 address reaches, served by the emulator.
// A register (n, select) is the word at kCp0PageBase + (n * 8 + select) * 4, which a
// load or store with base $zero reaches with a negative 16-bit offset.
inline constexpr uint32_t kCp0PageBase = 0xFFFFF000u;
inline constexpr uint32_t kCp0PageSize = 0x1000u;

constexpr uint32_t Cp0PageAddress(unsigned reg, unsigned select) { return kCp0PageBase + (reg * 8 + select) * 4; }

struct Cp0Register {
  unsigned reg;
  unsigned select;
};
constexpr Cp0Register Cp0OfPageOffset(uint32_t offset) { return {offset / 32, (offset / 4) % 8}; }

// Status (12, 0) and EPC (14, 0) stay with the CPU: di, ei and eret use them natively.
constexpr bool StaysNative(unsigned reg, unsigned select) { return select == 0 && (reg == 12 || reg == 14); }

struct Cp0Move {
  bool to_cp0;  // mtc0; else mfc0
  unsigned gpr;
  unsigned reg;
  unsigned select;
};

// mfc0 rt, rd, sel / mtc0 rt, rd, sel, if the word is one.
constexpr std::optional<Cp0Move> DecodeCp0Move(uint32_t word) {
  if ((word >> 26) != 0x10 || (word & 0x7F8u) != 0) return std::nullopt;  // COP0, bits 10:3 zero
  const uint32_t rs = (word >> 21) & 0x1F;
  if (rs != 0 && rs != 4) return std::nullopt;  // MF, MT
  return Cp0Move{rs == 4, (word >> 16) & 0x1F, (word >> 11) & 0x1F, word & 7};
}

// The load or store that takes the move's place, or nothing for a move that stays.
constexpr std::optional<uint32_t> RewriteCp0Move(uint32_t word) {
  const std::optional<Cp0Move> move = DecodeCp0Move(word);
  if (!move || StaysNative(move->reg, move->select)) return std::nullopt;
  const uint32_t offset = Cp0PageAddress(move->reg, move->select) & 0xFFFFu;
  const uint32_t opcode = move->to_cp0 ? 0x2Bu : 0x23u;  // sw, lw; base $zero
  return (opcode << 26) | (move->gpr << 16) | offset;
}

// Instructions after which an interrupt may have become acceptable: ei, mtc0 to Status,
// eret (the hardware takes it at the next boundary).
constexpr bool MayUnmaskInterrupts(uint32_t word) {
  if ((word & 0xFFE0FFFFu) == 0x41606020u) return true;  // ei rt
  if (word == 0x42000018u) return true;                  // eret
  const std::optional<Cp0Move> move = DecodeCp0Move(word);
  return move && move->to_cp0 && move->reg == 12 && move->select == 0;
}

// Branches and jumps, whose next word runs in their delay slot: an interrupt or a stop
// must not come between the two.
constexpr bool HasDelaySlot(uint32_t word) {
  const uint32_t opcode = word >> 26;
  switch (opcode) {
    case 0x00: {  // SPECIAL: jr, jalr
      const uint32_t function = word & 0x3F;
      return function == 0x08 || function == 0x09;
    }
    case 0x01: {  // REGIMM: bltz, bgez, bltzl, bgezl, bltzal, bgezal, bltzall, bgezall
      const uint32_t rt = (word >> 16) & 0x1F;
      return rt <= 0x03 || (rt >= 0x10 && rt <= 0x13);
    }
    case 0x02: case 0x03:                          // j, jal
    case 0x04: case 0x05: case 0x06: case 0x07:    // beq, bne, blez, bgtz
    case 0x14: case 0x15: case 0x16: case 0x17:    // the branch-likely forms
      return true;
    case 0x11: case 0x12:  // COP1, COP2 branches (bc1f ...): rs = BC
      return ((word >> 21) & 0x1F) == 0x08;
    default:
      return false;
  }
}

// A load or store of a byte, halfword or word, the only kinds that may reach the SFR
// window or the CP0 page (the unaligned, linked and coprocessor forms are told apart).
struct MemoryAccess {
  bool store;
  unsigned size;  // bytes
  unsigned base;
  int32_t offset;
};
constexpr std::optional<MemoryAccess> DecodeMemoryAccess(uint32_t word) {
  const uint32_t opcode = word >> 26;
  const unsigned base = (word >> 21) & 0x1F;
  const auto offset = static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF));
  switch (opcode) {
    case 0x20: case 0x24: return MemoryAccess{false, 1, base, offset};  // lb, lbu
    case 0x21: case 0x25: return MemoryAccess{false, 2, base, offset};  // lh, lhu
    case 0x23: return MemoryAccess{false, 4, base, offset};             // lw
    case 0x28: return MemoryAccess{true, 1, base, offset};              // sb
    case 0x29: return MemoryAccess{true, 2, base, offset};              // sh
    case 0x2B: return MemoryAccess{true, 4, base, offset};              // sw
    default: return std::nullopt;
  }
}

// The general register an instruction writes: 0 for none (or $zero), kUnknownWrite for an
// instruction this table does not know (the unaligned, linked and coprocessor accesses,
// shadow-set moves, reserved encodings): a block holding one is not analysed.
inline constexpr int kUnknownWrite = -1;
constexpr int WrittenRegister(uint32_t word) {
  const uint32_t opcode = word >> 26;
  const int rs = static_cast<int>((word >> 21) & 0x1F), rt = static_cast<int>((word >> 16) & 0x1F),
            rd = static_cast<int>((word >> 11) & 0x1F);
  const uint32_t function = word & 0x3F;
  switch (opcode) {
    case 0x00:  // SPECIAL
      switch (function) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:  // shifts
        case 0x09:                                                          // jalr
        case 0x0A: case 0x0B:                                               // movz, movn
        case 0x10: case 0x12:                                               // mfhi, mflo
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        case 0x2A: case 0x2B:  // add ... nor, slt, sltu
          return rd;
        case 0x08: case 0x0C: case 0x0D: case 0x0F:                          // jr, syscall, break, sync
        case 0x11: case 0x13: case 0x18: case 0x19: case 0x1A: case 0x1B:    // HI and LO only
        case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x36:    // traps
          return 0;
        default:
          return kUnknownWrite;
      }
    case 0x01:  // REGIMM
      if (rt <= 0x03 || (rt >= 0x08 && rt <= 0x0E && rt != 0x0D) || rt == 0x1F) return 0;  // branches, traps, synci
      if (rt >= 0x10 && rt <= 0x13) return 31;                                             // the linking branches
      return kUnknownWrite;
    case 0x02: return 0;   // j
    case 0x03: return 31;  // jal
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x14: case 0x15: case 0x16: case 0x17:
      return 0;  // branches
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
      return rt;  // immediate arithmetic, lui
    case 0x10:  // COP0
      if (rs == 0x00 || rs == 0x0B) return rt;  // mfc0; di, ei
      if (rs == 0x04 || rs >= 0x10) return 0;   // mtc0; eret, wait, TLB operations
      return kUnknownWrite;
    case 0x1C:  // SPECIAL2
      if (function == 0x02 || function == 0x20 || function == 0x21) return rd;  // mul, clz, clo
      if (function == 0x00 || function == 0x01 || function == 0x04 || function == 0x05 || function == 0x3F) return 0;
      return kUnknownWrite;
    case 0x1F:  // SPECIAL3
      if (function == 0x00 || function == 0x04 || function == 0x3B) return rt;  // ext, ins, rdhwr
      if (function == 0x20) return rd;                                         // wsbh, seb, seh
      return kUnknownWrite;
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25:
      return rt;  // loads
    case 0x28: case 0x29: case 0x2B: case 0x2F: case 0x33:
      return 0;  // stores, cache, pref
    default:
      return kUnknownWrite;
  }
}

// The register a jump or branch writes its return address to (31, or rd of jalr), or 0.
constexpr int LinkRegister(uint32_t word) {
  const uint32_t opcode = word >> 26;
  if (opcode == 0x03) return 31;                                                      // jal
  if (opcode == 0x00 && (word & 0x3F) == 0x09) return static_cast<int>((word >> 11) & 0x1F);  // jalr
  if (opcode == 0x01) {
    const uint32_t rt = (word >> 16) & 0x1F;
    if (rt >= 0x10 && rt <= 0x13) return 31;  // bltzal, bgezal and their likely forms
  }
  return 0;
}

// Jumps to an address held in a register (jr, jalr) and eret, whose target the code
// computed: a jump into the emulator's own copy of the flash comes only from these.
constexpr bool JumpsThroughRegister(uint32_t word) {
  const uint32_t opcode = word >> 26;
  if (opcode == 0x00) return (word & 0x3F) == 0x08 || (word & 0x3F) == 0x09;
  return word == 0x42000018u;  // eret
}

// The branch-likely forms, whose delay slot runs only when the branch is taken.
constexpr bool IsBranchLikely(uint32_t word) {
  const uint32_t opcode = word >> 26;
  if (opcode >= 0x14 && opcode <= 0x17) return true;
  if (opcode == 0x01) {
    const uint32_t rt = (word >> 16) & 0x1F;
    return rt == 0x02 || rt == 0x03 || rt == 0x12 || rt == 0x13;
  }
  return false;
}

}  // namespace sim::emulator
