// What the emulator needs to know about MIPS32 instruction words: whether one is a
// branch or jump (the next word is its delay slot), and the rewriting of the CP0 moves
// that Unicorn cannot serve into loads and stores of a private page that the chip model
// answers.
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

}  // namespace sim::emulator
