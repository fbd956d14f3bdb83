// Just enough of the MIPS32 instruction set to follow straight-line start-up and
// vector code: which constants reach which CP0 registers, stores and loads, jumps.
// Instructions are read in address order without following branches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "elf_image.h"

namespace image {

constexpr unsigned kSp = 29;
constexpr unsigned kRa = 31;

struct Instruction {
  uint32_t address = 0;
  uint32_t word = 0;
  unsigned opcode() const { return word >> 26; }
  unsigned rs() const { return (word >> 21) & 31u; }
  unsigned rt() const { return (word >> 16) & 31u; }
  unsigned rd() const { return (word >> 11) & 31u; }
  unsigned shamt() const { return (word >> 6) & 31u; }
  unsigned funct() const { return word & 63u; }
  int32_t simm() const { return static_cast<int16_t>(word & 0xFFFFu); }
  uint32_t uimm() const { return word & 0xFFFFu; }
  uint32_t JumpTarget() const { return ((address + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); }

  bool IsFpu() const;  // any coprocessor 1 (or COP1X / MOVCI) instruction
};

// What a register is known to hold while tracing.
struct Value {
  enum class Kind { kUnknown, kConstant, kCp0Masked } kind = Kind::kUnknown;
  uint32_t constant = 0;  // kConstant: the value; kCp0Masked: the AND mask applied
  unsigned cp0 = 0;       // kCp0Masked: register * 8 + select that was read
};

constexpr unsigned Cp0Id(unsigned reg, unsigned select) { return reg * 8 + select; }

struct Event {
  enum class Kind { kMtc0, kMfc0, kStore, kLoad, kJumpRegister, kJump, kIns, kEret, kMoveFromHiLo, kMoveToHiLo, kStackAdjust };
  Kind kind;
  uint32_t address;    // of the instruction
  unsigned reg = 0;    // register involved (source of a store, destination of a load, ...)
  unsigned base = 0;   // base register of a load or store
  int32_t offset = 0;  // offset of a load or store; stack adjustment
  unsigned cp0 = 0;    // mtc0 / mfc0 register id
  Value value;         // stored value, value written to CP0, jump register value
  uint32_t target = 0; // j / jal target
  unsigned lsb = 0, size = 0, ins_source = 0;  // ins
  bool hi = false;     // mfhi / mthi rather than lo
};

// What one instruction does to the registers and to the flow, for the proof that a short
// interrupt handler changes only the registers its entry saves.
struct Effects {
  bool known = false;        // an instruction of MIPS32r2's integer set
  uint32_t writes = 0;       // bit n: GPR n written (r0 never)
  bool hi_lo = false;        // hi or lo written (multiply and divide unit)
  enum class Flow { kNone, kBranch, kJump, kCall, kCallRegister, kJumpRegister, kEret } flow = Flow::kNone;
  uint32_t target = 0;       // kBranch, kJump, kCall: the target address
  unsigned reg = 0;          // kJumpRegister, kCallRegister: the register jumped through
};
Effects EffectsOf(const Instruction& in);

// Traces `count` instructions from `start`; stops early at a word outside the image.
std::vector<Event> Trace(const ElfImage& image, uint32_t start, uint32_t count);

std::vector<Instruction> Decode(const ElfImage& image, uint32_t start, uint32_t count);

}  // namespace image
