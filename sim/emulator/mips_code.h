// What the emulator needs to know about MIPS32 instruction words: whether one is a
// branch or jump (the next word is its delay slot), the rewriting of the CP0 moves that
// Unicorn cannot serve, and of every change of Status, into loads and stores of a
// private page that the emulator answers, and, for the analysis of translated blocks (block_map.h), the loads and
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

struct Cp0Move {
  bool to_cp0;  // mtc0; else mfc0
  unsigned gpr;
  unsigned reg;
  unsigned select;
};

// Status (12, 0) and EPC (14, 0) stay with the CPU (eret and the interrupt entry use
// them), but a write of Status is rewritten like the others: every change of the
// interrupt mask is then an access the emulator sees at its instruction, inside a block
// run whole too.
constexpr bool StaysNative(const Cp0Move& move) {
  return move.select == 0 && (move.reg == 14 || (move.reg == 12 && !move.to_cp0));
}
// di and ei become loads of two words of the page that no register has (Status's
// selects 6 and 7): the load returns Status as it was, and Status.IE is cleared or set.
inline constexpr Cp0Register kDiWord{12, 6}, kEiWord{12, 7};
constexpr bool IsDiOrEi(uint32_t word) { return (word & 0xFFE0FFDFu) == 0x41606000u; }

// mfc0 rt, rd, sel / mtc0 rt, rd, sel, if the word is one.
constexpr std::optional<Cp0Move> DecodeCp0Move(uint32_t word) {
  if ((word >> 26) != 0x10 || (word & 0x7F8u) != 0) return std::nullopt;  // COP0, bits 10:3 zero
  const uint32_t rs = (word >> 21) & 0x1F;
  if (rs != 0 && rs != 4) return std::nullopt;  // MF, MT
  return Cp0Move{rs == 4, (word >> 16) & 0x1F, (word >> 11) & 0x1F, word & 7};
}

// The load or store that takes the move's (or di's, ei's) place, or nothing for a move
// that stays.
constexpr std::optional<uint32_t> RewriteCp0Move(uint32_t word) {
  constexpr uint32_t kLw = 0x23u, kSw = 0x2Bu;  // base $zero
  if (IsDiOrEi(word)) {
    const Cp0Register target = (word & 0x20u) != 0 ? kEiWord : kDiWord;
    return (kLw << 26) | (word & 0x001F0000u) | (Cp0PageAddress(target.reg, target.select) & 0xFFFFu);
  }
  const std::optional<Cp0Move> move = DecodeCp0Move(word);
  if (!move || StaysNative(*move)) return std::nullopt;
  const uint32_t offset = Cp0PageAddress(move->reg, move->select) & 0xFFFFu;
  return ((move->to_cp0 ? kSw : kLw) << 26) | (move->gpr << 16) | offset;
}

// Whether a (rewritten) load or store is a change of Status: di, ei, mtc0 to Status.
constexpr bool ChangesStatus(uint32_t word) {
  const uint32_t opcode = word >> 26, base = (word >> 21) & 0x1F, offset = word & 0xFFFFu;
  if (base != 0) return false;
  if (opcode == 0x23u) {
    return offset == (Cp0PageAddress(kDiWord.reg, kDiWord.select) & 0xFFFFu) ||
           offset == (Cp0PageAddress(kEiWord.reg, kEiWord.select) & 0xFFFFu);
  }
  return opcode == 0x2Bu && offset == (Cp0PageAddress(12, 0) & 0xFFFFu);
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

// The registers an instruction reads and writes, as bits: 1..31 the general registers,
// 32 HI, 33 LO, 34 Status; `known` false for an instruction this table does not know.
inline constexpr int kHiBit = 32, kLoBit = 33, kStatusBit = 34;
struct RegisterUse {
  uint64_t reads = 0;
  uint64_t writes = 0;
  bool known = true;
};
constexpr RegisterUse UseOfRegisters(uint32_t word) {
  const uint32_t opcode = word >> 26, function = word & 0x3F;
  const unsigned rs = (word >> 21) & 0x1F, rt = (word >> 16) & 0x1F;
  auto bit = [](unsigned reg) { return reg == 0 ? uint64_t{0} : uint64_t{1} << reg; };
  const uint64_t hi = uint64_t{1} << kHiBit, lo = uint64_t{1} << kLoBit, status = uint64_t{1} << kStatusBit;
  RegisterUse use;
  const int target = WrittenRegister(word);
  if (target == kUnknownWrite) return {0, 0, false};
  use.writes = bit(static_cast<unsigned>(target));
  switch (opcode) {
    case 0x00:  // SPECIAL
      switch (function) {
        case 0x00: case 0x02: case 0x03: use.reads = bit(rt); break;                  // shifts by an amount
        case 0x04: case 0x06: case 0x07: use.reads = bit(rs) | bit(rt); break;        // shifts by a register
        case 0x08: case 0x09: use.reads = bit(rs); break;                             // jr, jalr
        case 0x0A: case 0x0B: use.reads = bit(rs) | bit(rt) | use.writes; break;     // movz, movn keep rd
        case 0x10: use.reads = hi; break;
        case 0x12: use.reads = lo; break;
        case 0x11: use.reads = bit(rs); use.writes |= hi; break;
        case 0x13: use.reads = bit(rs); use.writes |= lo; break;
        case 0x18: case 0x19: case 0x1A: case 0x1B: use.reads = bit(rs) | bit(rt); use.writes |= hi | lo; break;
        default: use.reads = bit(rs) | bit(rt); break;  // arithmetic, logic, comparisons, traps
      }
      break;
    case 0x01: use.reads = bit(rs); break;  // REGIMM
    case 0x02: case 0x03: break;           // j, jal
    case 0x04: case 0x05: case 0x14: case 0x15: use.reads = bit(rs) | bit(rt); break;
    case 0x06: case 0x07: case 0x16: case 0x17: use.reads = bit(rs); break;
    case 0x0F: break;  // lui
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: use.reads = bit(rs); break;
    case 0x10: {  // COP0
      const std::optional<Cp0Move> move = DecodeCp0Move(word);
      if (move && move->reg == 14) return {0, 0, false};  // EPC: not a register of the state
      if (move && move->to_cp0) {
        use.reads = bit(rt);
        if (move->reg == 12 && move->select == 0) use.writes |= status;
      } else if (move) {
        if (move->reg == 12 && move->select == 0) use.reads = status;
      } else if (rs == 0x0B) {  // di, ei
        use.reads = status;
        use.writes |= status;
      } else if (word == 0x42000018u) {  // eret
        use.reads = status;
        use.writes |= status;
      }
      break;
    }
    case 0x1C:  // SPECIAL2
      use.reads = bit(rs) | bit(rt);
      if (function <= 0x05 && function != 0x02) {
        use.reads |= hi | lo;
        use.writes |= hi | lo;
      }
      break;
    case 0x1F:  // SPECIAL3
      if (function == 0x00) use.reads = bit(rs);                     // ext
      else if (function == 0x04) use.reads = bit(rs) | bit(rt);      // ins keeps the other bits
      else if (function == 0x20) use.reads = bit(rt);                // wsbh, seb, seh
      break;
    default:  // loads, stores, cache, pref
      use.reads = bit(rs);
      if (opcode >= 0x28 && opcode <= 0x2B) use.reads |= bit(rt);
      if (ChangesStatus(word)) {
        use.reads |= status;
        use.writes |= status;
      }
      break;
  }
  return use;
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
