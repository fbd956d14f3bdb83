/*
 * Decodes MIPS32 words and models them in two independent ways. Trace walks a run of code in
 * address order, carries what is known of the 32 general registers from one instruction to the
 * next, and returns the loads, stores, jumps and CP0 accesses it met as events. EffectsOf looks at
 * a single instruction without context and reports which registers it writes and where it sends
 * control. Trace gets its words through Decode, so both end at the first word the image cannot
 * supply.
 */
#include "mips_trace.h"

namespace image {
namespace {

enum Opcode : unsigned {
  kSpecial = 0x00, kJ = 0x02, kJal = 0x03, kAddiu = 0x09, kOri = 0x0D, kLui = 0x0F, kCop0 = 0x10,
  kCop1 = 0x11, kCop1x = 0x13, kSpecial3 = 0x1F, kLw = 0x23, kSw = 0x2B, kLwc1 = 0x31, kLdc1 = 0x35,
  kSwc1 = 0x39, kSdc1 = 0x3D,
};
// These are values of the low six bits, and they carry these meanings only under opcode kSpecial;
// Trace and IsFpu check the opcode first.
enum Funct : unsigned {
  kMovci = 0x01, kJr = 0x08, kJalr = 0x09, kMfhi = 0x10, kMthi = 0x11, kMflo = 0x12, kMtlo = 0x13, kAnd = 0x24,
};

Value Constant(uint32_t value) { return {Value::Kind::kConstant, value, 0}; }

}  // namespace

// MOVCI sits among the integer SPECIAL functions but tests a floating-point condition code, so the
// opcode alone does not settle it and funct has to be looked at.
bool Instruction::IsFpu() const {
  switch (opcode()) {
    case kCop1: case kCop1x: case kLwc1: case kLdc1: case kSwc1: case kSdc1: return true;
    case kSpecial: return funct() == kMovci;
    default: return false;
  }
}

// Starts from known = true and lets each switch clear it for an encoding it does not list. When
// known is false, writes and flow say nothing about the instruction, so check known before relying
// on them.
Effects EffectsOf(const Instruction& in) {
  Effects e;
  // A write to r0 has no effect on the machine and must not show up as a changed register. A nop,
  // for instance, decodes as a shift with rd 0 and leaves writes at 0.
  const auto write = [&](unsigned reg) {
    if (reg != 0) e.writes |= 1u << reg;
  };
  // The offset counts words from the delay slot, not from the branch. At address 0x1000 with simm
  // -2 the target is 0x1004 - 8 = 0xFFC; the unsigned cast makes the negative offset wrap as
  // intended.
  const auto branch = [&](Effects::Flow flow) {
    e.flow = flow;
    e.target = in.address + 4 + (static_cast<uint32_t>(in.simm()) << 2);
  };
  e.known = true;
  switch (in.opcode()) {
    case 0x00:  // SPECIAL
      switch (in.funct()) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:  // shifts
        // The conditional moves count as a write of rd even though they may leave it alone,
        // because the outcome depends on a register value that is not known here.
        case 0x0A: case 0x0B:                                               // movz, movn
        case 0x10: case 0x12:                                               // mfhi, mflo
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        case 0x2A: case 0x2B:
          write(in.rd());
          break;
        case 0x08: e.flow = Effects::Flow::kJumpRegister; e.reg = in.rs(); break;  // jr
        case 0x09: write(in.rd()); e.flow = Effects::Flow::kCallRegister; e.reg = in.rs(); break;  // jalr
        case 0x11: case 0x13: case 0x18: case 0x19: case 0x1A: case 0x1B: e.hi_lo = true; break;
        case 0x0F: case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x36: break;  // sync, traps
        default: e.known = false; break;
      }
      break;
    case 0x01:  // REGIMM
      switch (in.rt()) {
        case 0x00: case 0x01: case 0x02: case 0x03: branch(Effects::Flow::kBranch); break;
        // The link register is written whether or not the branch is taken, so bit 31 is set for
        // the conditional forms too.
        case 0x10: case 0x11: case 0x12: case 0x13: write(31); branch(Effects::Flow::kCall); break;  // bal...
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0E: break;  // traps
        default: e.known = false; break;
      }
      break;
    case 0x02: e.flow = Effects::Flow::kJump; e.target = in.JumpTarget(); break;
    case 0x03: write(31); e.flow = Effects::Flow::kCall; e.target = in.JumpTarget(); break;
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x14: case 0x15: case 0x16: case 0x17:
      branch(Effects::Flow::kBranch);
      break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: write(in.rt()); break;
    case 0x10:  // COP0
      // The whole word is compared, since eret shares its opcode with the CP0 moves and is told
      // apart by the remaining bits.
      if (in.word == 0x42000018u) {
        e.flow = Effects::Flow::kEret;
      } else if (in.rs() == 0x00 || in.rs() == 0x0B) {  // mfc0; di, ei
        write(in.rt());
      } else if (in.rs() != 0x04) {  // anything but mtc0
        e.known = false;
      }
      break;
    case 0x1C:  // SPECIAL2
      switch (in.funct()) {
        case 0x00: case 0x01: case 0x04: case 0x05: e.hi_lo = true; break;  // madd, msub
        case 0x02: write(in.rd()); e.hi_lo = true; break;                   // mul leaves hi and lo undefined
        case 0x20: case 0x21: write(in.rd()); break;                         // clz, clo
        default: e.known = false; break;
      }
      break;
    case 0x1F:  // SPECIAL3
      switch (in.funct()) {
        case 0x00: case 0x04: case 0x3B: write(in.rt()); break;  // ext, ins, rdhwr
        case 0x20: write(in.rd()); break;                        // seb, seh, wsbh
        default: e.known = false; break;
      }
      break;
    // sc belongs with the loads because it replaces rt with its success flag after trying to store
    // it.
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x30: case 0x38:
      write(in.rt());  // loads, ll, sc
      break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: case 0x2F: case 0x33: break;  // stores, cache, pref
    default: e.known = false; break;
  }
  return e;
}

// The result may be shorter than count: it is the unbroken run of readable words from start, and
// empty if the first word is not readable.
std::vector<Instruction> Decode(const ElfImage& image, uint32_t start, uint32_t count) {
  std::vector<Instruction> code;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t address = start + 4 * i;
    const auto word = image.ReadWord(address);
    if (!word) break;
    code.push_back({address, *word});
  }
  return code;
}

// Each case records its event before it updates the registers, so an event shows the values the
// instruction read. A delay slot comes after its jump in the list, just as the jump register is
// read before the slot executes.
std::vector<Event> Trace(const ElfImage& image, uint32_t start, uint32_t count) {
  std::array<Value, 32> regs{};
  // Only r0 starts out known. That is enough to turn "addiu rt, zero, 5" into the constant 5,
  // while a register set before the traced range stays unknown.
  regs[0] = Constant(0);
  std::vector<Event> events;
  for (const Instruction& in : Decode(image, start, count)) {
    const auto set = [&](unsigned reg, Value value) {
      if (reg != 0) regs[reg] = value;
    };
    switch (in.opcode()) {
      case kLui: set(in.rt(), Constant(in.uimm() << 16)); break;
      // The immediate is sign-extended, so a low half of 0x8000 or more borrows from the upper
      // one: 0x10010000 plus 0xFFFF8000 gives 0x10008000. The sum is formed before set assigns it,
      // so rs and rt may be the same register.
      case kAddiu: {
        const Value& source = regs[in.rs()];
        if (in.rs() == kSp && in.rt() == kSp) {
          events.push_back({Event::Kind::kStackAdjust, in.address, kSp, 0, in.simm()});
        }
        set(in.rt(), source.kind == Value::Kind::kConstant ? Constant(source.constant + static_cast<uint32_t>(in.simm()))
                                                           : Value{});
        break;
      }
      // Unlike addiu, ori zero-extends its immediate, so the upper half set by lui stays as it is.
      case kOri: {
        const Value& source = regs[in.rs()];
        set(in.rt(), source.kind == Value::Kind::kConstant ? Constant(source.constant | in.uimm()) : Value{});
        break;
      }
      case kLw:
        // The event carries the value of the base register, not the loaded word. It must be copied
        // before rt becomes unknown, because "lw a0, 0(a0)" overwrites its own base.
        events.push_back({Event::Kind::kLoad, in.address, in.rt(), in.rs(), in.simm(), 0, regs[in.rs()]});
        set(in.rt(), Value{});
        break;
      case kSw:
        events.push_back({Event::Kind::kStore, in.address, in.rt(), in.rs(), in.simm(), 0, regs[in.rt()]});
        // The event's value is the stored register; the address goes into target, which is 0 when
        // the base is not a known constant.
        events.back().target = regs[in.rs()].kind == Value::Kind::kConstant
                                   ? regs[in.rs()].constant + static_cast<uint32_t>(in.simm())
                                   : 0;
        break;
      case kJ:
      case kJal: {
        Event jump{Event::Kind::kJump, in.address};
        jump.target = in.JumpTarget();
        events.push_back(jump);
        break;
      }
      case kCop0:
        if (in.word == 0x42000018u) {
          events.push_back({Event::Kind::kEret, in.address});
        } else if (in.rs() == 0) {  // mfc0 rt, rd, sel
          // The id joins register and select: register 12 with select 1 gives 12 * 8 + 1 = 97. The
          // mask kept with the value starts at all ones, and later ands narrow it.
          const unsigned id = Cp0Id(in.rd(), in.word & 7u);
          events.push_back({Event::Kind::kMfc0, in.address, in.rt(), 0, 0, id});
          set(in.rt(), Value{Value::Kind::kCp0Masked, 0xFFFFFFFFu, id});
        } else if (in.rs() == 4) {  // mtc0 rt, rd, sel
          events.push_back({Event::Kind::kMtc0, in.address, in.rt(), 0, 0, Cp0Id(in.rd(), in.word & 7u), regs[in.rt()]});
        } else {
          set(in.rt(), Value{});  // di / ei write rt
        }
        break;
      case kSpecial3:
        if (in.funct() == 0x04) {  // ins rt, rs, lsb, size
          Event ins{Event::Kind::kIns, in.address, in.rt()};
          ins.lsb = in.shamt();
          // The rd field holds the position of the top bit, not the width: lsb 10 with rd 15 gives
          // a size of 6.
          ins.size = in.rd() - in.shamt() + 1;
          ins.ins_source = in.rs();
          events.push_back(ins);
        }
        set(in.rt(), Value{});
        break;
      case kSpecial:
        switch (in.funct()) {
          case kJr:
          case kJalr: {
            Event jump{Event::Kind::kJumpRegister, in.address, in.rs()};
            jump.value = regs[in.rs()];
            events.push_back(jump);
            // The return address is not followed as a constant. The target was copied into the
            // event above, so clearing rd is harmless even when rd is also the jump register.
            if (in.funct() == kJalr) set(in.rd(), Value{});
            break;
          }
          case kMfhi:
          case kMflo: {
            Event move{Event::Kind::kMoveFromHiLo, in.address, in.rd()};
            move.hi = in.funct() == kMfhi;
            events.push_back(move);
            set(in.rd(), Value{});
            break;
          }
          case kMthi:
          case kMtlo: {
            Event move{Event::Kind::kMoveToHiLo, in.address, in.rs()};
            move.hi = in.funct() == kMthi;
            events.push_back(move);
            break;
          }
          case kAnd: {
            const Value& a = regs[in.rs()];
            const Value& b = regs[in.rt()];
            // Keeps track of which bits of a CP0 register survive: a mask of 0xFFFFFFFF and a
            // constant 0x7C leave 0x7C with the same id. The CP0 value must be in rs and the
            // constant in rt; the other order yields unknown.
            if (a.kind == Value::Kind::kCp0Masked && b.kind == Value::Kind::kConstant) {
              set(in.rd(), Value{Value::Kind::kCp0Masked, a.constant & b.constant, a.cp0});
            } else {
              set(in.rd(), Value{});
            }
            break;
          }
          default:
            // The remaining functions are not evaluated: an addu of two known constants also
            // leaves rd unknown.
            if (in.word != 0) set(in.rd(), Value{});
            break;
        }
        break;
      default: {
        // Any other instruction that writes rt (immediate forms) makes it unknown.
        const unsigned op = in.opcode();
        if (op >= 0x08 && op <= 0x0F) set(in.rt(), Value{});
        if (op >= 0x20 && op <= 0x26) set(in.rt(), Value{});
        break;
      }
    }
  }
  return events;
}

}  // namespace image
