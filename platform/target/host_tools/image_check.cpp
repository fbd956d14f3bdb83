// image_check: checks a target image (ELF and HEX) against the chip's memory map and
// the image's contract:
//   - entry and reset vector at 0xBFC00000, and the start-up reaching main;
//   - the CP0 set-up the start-up performs (EBase, vector spacing, Cause.IV, Status);
//   - the configuration words at 0xBFC00BF0..0xBFC00BFF with the expected values;
//   - each vector entry at EBase + 0x200 + vector x spacing reaching its handler at its
//     level through the entry its binding asks for, every other one the software reset;
//     the exception vectors resetting;
//   - the interrupt entries saving and restoring the context (and the full one raising
//     the level), and each handler bound to the short entry (":leaf") changing, with
//     everything it calls, no register the short entry does not save;
//   - the software reset's unlock sequence;
//   - code and data inside flash and RAM, the stack at the top of RAM;
//   - no FPU instruction in any code section;
//   - the HEX file holding exactly the loadable bytes of the ELF at physical addresses.
// Prints one line per check; exits 1 if any fails.
//
// image_check --elf IMAGE.elf --hex IMAGE.hex --devcfg W3,W2,W1,W0 [--vector VECTOR:LEVEL:HANDLER[:leaf]]...
// (VECTOR: a name of pic32/vectors.h, kTimer3, or a number)
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_image.h"
#include "mips_trace.h"
#include "pic32/memory_map.h"
#include "pic32/vectors.h"

using namespace image;

namespace {

namespace memory = pic32::memory;
// The ranges use the segment each part is linked in: kseg1 for boot flash, kseg0 for program flash
// and RAM. An address in the other segment's alias of the same memory falls outside them in
// InRange.
constexpr uint32_t kResetAddress = memory::kResetVector;
constexpr uint32_t kBootFlash = memory::Kseg1(memory::kBootFlash.base), kBootFlashSize = memory::kBootFlash.size;
constexpr uint32_t kConfigWords = memory::kConfigWords;
constexpr uint32_t kProgramFlash = memory::Kseg0(memory::kProgramFlash.base), kProgramFlashSize = memory::kProgramFlash.size;
constexpr uint32_t kRam = memory::Kseg0(memory::kRam.base), kRamSize = memory::kRam.size;
constexpr unsigned kVectorCount = PIC32_VECTOR_COUNT;
constexpr unsigned kK1 = 27;

// Status and IntCtl share CP0 register number 12 and differ only in the select, so events are
// compared by the combined id, never by the register number alone.
constexpr unsigned kStatus = Cp0Id(12, 0), kIntCtl = Cp0Id(12, 1), kCause = Cp0Id(13, 0), kEpc = Cp0Id(14, 0),
                   kEBase = Cp0Id(15, 1);
// The IPL mask covers bits 10 to 15. With BEV, ERL, EXL and IE, the bits that must be cleared
// before main add up to 0x0040FC07.
constexpr uint32_t kStatusBev = 1u << 22, kStatusIplMask = 0x3Fu << 10, kStatusErl = 1u << 2, kStatusExl = 1u << 1,
                   kStatusIe = 1u << 0, kCauseIv = 1u << 23;

// Counts the failed checks of the whole run; main turns it into the exit status.
int failures = 0;

// A failed check is counted but does not stop the run, so one run shows every failing check.
// Callers must therefore cope with values that have just failed.
void Report(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// A function's plain name: its demangled name without namespaces and parameters.
std::string PlainName(const std::string& symbol) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. For a C symbol such
  // as _reset it fails with a nonzero status, and the symbol is used as it stands.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                  std::free);
  std::string name = status == 0 && demangled ? demangled.get() : symbol;
  // Scans backwards to the parenthesis that matches the last one, because parameters can hold
  // parentheses themselves: "app::Tick(void (*)(int))" goes through depths 1, 2, 1, 2, 1, 0 and is
  // cut to "app::Tick".
  if (!name.empty() && name.back() == ')') {  // drop the parameter list
    int depth = 0;
    for (size_t i = name.size(); i-- > 0;) {
      depth += name[i] == ')' ? 1 : name[i] == '(' ? -1 : 0;
      if (depth == 0) {
        name.resize(i);
        break;
      }
    }
  }
  // This must follow the removal of the parameters: in "app::Tick(lib::Mode)" the last "::"
  // belongs to a parameter, and the result would be "Mode)" instead of "Tick".
  if (const size_t colons = name.rfind("::"); colons != std::string::npos) name = name.substr(colons + 2);
  return name;
}

// Several symbols can share one address, so one match is enough. The name may be the raw symbol or
// the plain name; a plain name matches whatever the namespace.
bool NamedAt(const ElfImage& elf, uint32_t address, const std::string& name) {
  for (const std::string& symbol : elf.SymbolsAt(address)) {
    if (symbol == name || PlainName(symbol) == name) return true;
  }
  return false;
}

// For messages: joins all aliases at the address with "/", or gives the address itself when no
// symbol is there.
std::string NamesAt(const ElfImage& elf, uint32_t address) {
  std::string names;
  for (const std::string& symbol : elf.SymbolsAt(address)) names += (names.empty() ? "" : "/") + PlainName(symbol);
  return names.empty() ? Hex(address) : names;
}

// A missing symbol is reported as a failure here and yields 0, so the caller goes on with its own
// check. Use FindSymbol directly where absence is allowed, as CheckVectors does for the entries.
uint32_t SymbolValue(const ElfImage& elf, const std::string& name) {
  const auto symbol = elf.FindSymbol(name);
  if (!symbol) Report(false, "symbol " + name + " present");
  return symbol ? symbol->value : 0;
}

// Avoids start + size, which could wrap past 2^32. The size test must come before the subtraction,
// which would wrap for a size above the region's. With a region of 0x10000 bytes, offset 0xFFF0
// and size 0x20 fail, since 0xFFF0 > 0xFFE0.
bool InRange(uint32_t start, uint32_t size, uint32_t region, uint32_t region_size) {
  return start >= region && size <= region_size && start - region <= region_size - size;
}

// Drops the three segment bits, so 0x9D001000 (kseg0) and 0xBD001000 (kseg1) both give 0x1D001000.
uint32_t Physical(uint32_t address) { return address & 0x1FFFFFFFu; }

// ---- the start-up -----------------------------------------------------------------------

struct StartUp {
  // Both fields stay 0 when _reset is missing. CheckVectors computes every slot address from them,
  // so its results mean something only after the checks on EBase and IntCtl pass.
  uint32_t ebase = 0;
  uint32_t spacing = 0;
};

// Follows the traced events of _reset in program order and remembers what has been written to CP0
// so far, so that the call of main can be judged against the state at that point. Returns the
// EBase and spacing found in the code, not values given on the command line.
StartUp CheckStartUp(const ElfImage& elf) {
  StartUp result;
  Report(elf.header().e_entry == kResetAddress, "entry point at the reset address " + Hex(kResetAddress));
  const auto reset = elf.FindSymbol("_reset");
  // The symbol alone proves only a link address; reading the word shows that the image has bytes
  // there.
  Report(reset && reset->value == kResetAddress && elf.ReadWord(kResetAddress).has_value(),
         "_reset code loaded at the reset vector");
  if (!reset) return result;
  const auto events = Trace(elf, reset->value, reset->size / 4);

  bool stack_set = false, main_called = false, iv_set = false, status_ok = false;
  uint32_t ebase_written = 0, intctl = 0;
  bool ebase_seen = false, intctl_seen = false;
  const uint32_t stack_top = SymbolValue(elf, "_stack_top");
  const uint32_t run_main = SymbolValue(elf, "pic32_run_main");
  for (const Event& e : events) {
    // Only writes whose value the trace resolves to a constant count. A later write replaces an
    // earlier one, so the last one before the end of the trace decides.
    if (e.kind == Event::Kind::kMtc0 && e.value.kind == Value::Kind::kConstant) {
      if (e.cp0 == kEBase) ebase_written = e.value.constant, ebase_seen = true;
      if (e.cp0 == kIntCtl) intctl = e.value.constant, intctl_seen = true;
      if (e.cp0 == kCause) iv_set = (e.value.constant & kCauseIv) != 0;
    }
    // Status is expected as a read-modify-write: the old Status ANDed with a constant mask. The
    // bits cleared are the zeros of that mask, so 0xFFBF03F8 clears exactly the required
    // 0x0040FC07, and a mask clearing more passes too.
    if (e.kind == Event::Kind::kMtc0 && e.cp0 == kStatus && e.value.kind == Value::Kind::kCp0Masked &&
        e.value.cp0 == kStatus) {
      const uint32_t cleared = ~e.value.constant;
      status_ok = (cleared & (kStatusBev | kStatusIplMask | kStatusErl | kStatusExl | kStatusIe)) ==
                  (kStatusBev | kStatusIplMask | kStatusErl | kStatusExl | kStatusIe);
    }
    // The flags are read at the moment of the jump, so a call that comes before the EBase write or
    // the Status clearing does not count.
    if (e.kind == Event::Kind::kJumpRegister && e.value.kind == Value::Kind::kConstant && e.value.constant == run_main &&
        ebase_seen && status_ok) {
      main_called = true;
    }
  }
  // The stack pointer: the first lui/addiu pair into $sp.
  for (const Instruction& in : Decode(elf, reset->value, reset->size / 4)) {
    // Looks for addiu $sp,$sp,imm with a lui into $sp in the word right before it. The search ends
    // at the first such addiu, so later stack adjustments cannot be taken for the set-up.
    if (in.opcode() == 0x09 && in.rt() == kSp && in.rs() == kSp) {
      const auto lui = elf.ReadWord(in.address - 4);
      if (lui && (*lui >> 26) == 0x0F && ((*lui >> 16) & 31u) == kSp) {
        // addiu sign-extends its immediate, so the upper half may be one too high: for 0x80008000
        // the pair is lui 0x8001 and addiu -0x8000, and 0x80010000 - 0x8000 gives the address.
        const uint32_t sp = ((*lui & 0xFFFFu) << 16) + static_cast<uint32_t>(in.simm());
        stack_set = sp == stack_top;
      }
      break;
    }
  }
  // Two conditions in one check: the linker symbol equals the end of RAM, and the code loads that
  // same value. The top is one past the last byte, since the stack grows down from it.
  Report(stack_top == kRam + kRamSize && stack_set, "stack pointer set to the top of RAM " + Hex(kRam + kRamSize));
  Report(ebase_seen && ebase_written % 0x1000 == 0 && InRange(ebase_written, 0x1000, kProgramFlash, kProgramFlashSize),
         "EBase written (" + Hex(ebase_written) + "), 4 KB aligned in program flash");
  // VS sits in bits 5 to 9 and takes one of five one-bit values; times 0x20 that is a spacing of
  // 32 to 512 bytes. 0 is refused because it would put all vectors at the same address.
  const uint32_t vs = (intctl >> 5) & 0x1Fu;
  Report(intctl_seen && (vs == 1 || vs == 2 || vs == 4 || vs == 8 || vs == 16),
         "IntCtl.VS written: vector spacing " + Hex(vs * 0x20));
  Report(iv_set, "Cause.IV set: interrupts use the vector area");
  Report(status_ok, "Status: BEV, IPL, ERL, EXL and IE cleared before main");
  Report(main_called, "start-up calls main after the CP0 set-up");
  result.ebase = ebase_written;
  result.spacing = vs * 0x20;
  return result;
}

// ---- vectors ---------------------------------------------------------------------------

struct Binding {
  uint32_t level;
  std::string handler;
  bool leaf;  // HandlerFrame::kLeaf
};

constexpr unsigned kK0 = 26;

// The vectors bound to the short entry, with their handlers, for CheckShortHandlers.
std::map<unsigned, uint32_t> short_handlers;

// Reads each vector's code, finds the slot it points to and compares the slot's words with the
// binding. It also fills short_handlers, so it must run before CheckShortHandlers.
void CheckVectors(const ElfImage& elf, const StartUp& startup, const std::map<unsigned, Binding>& expected) {
  // An entry no slot names is not linked in (--gc-sections).
  const auto address_of = [&](const char* name) {
    const auto symbol = elf.FindSymbol(name);
    return symbol ? symbol->value : 0;
  };
  const uint32_t full = address_of("pic32_interrupt_entry");
  const uint32_t masked = address_of("pic32_interrupt_entry_masked");
  const uint32_t leaf = address_of("pic32_interrupt_entry_leaf");
  const uint32_t reset = SymbolValue(elf, "pic32_software_reset");
  unsigned defaults = 0;
  for (unsigned vector = 0; vector < kVectorCount; ++vector) {
    const uint32_t address = startup.ebase + memory::kInterruptVectorsOffset + vector * startup.spacing;
    const auto code = Decode(elf, address, 4);
    std::string what = "vector " + std::to_string(vector) + " at " + Hex(address);
    // The wanted code is lui k1,hi / lw k0,lo(k1) / jr k0 / addiu k1,k1,lo. The addiu runs in the
    // delay slot of jr, so k1 holds the slot's address when the entry starts; TraceEntry relies on
    // that. Equal immediates tie the load and the pointer to the same slot. The size test comes
    // first because the others index code.
    if (code.size() != 4 || code[0].opcode() != 0x0F || code[0].rt() != kK1 || code[1].opcode() != 0x23 ||
        code[1].rs() != kK1 || code[1].rt() != kK0 || code[2].word != ((kK0 << 21) | 0x08u) || code[3].opcode() != 0x09 ||
        code[3].rs() != kK1 || code[3].rt() != kK1 || code[3].simm() != code[1].simm()) {
      Report(false, what + ": lui k1 / lw k0 / jr k0 / addiu k1 (the slot)");
      continue;
    }
    // The low half is signed, as in the code itself: lui 0x9D01 with addiu -0x7FF0 gives slot
    // 0x9D008010.
    const uint32_t slot = (code[0].uimm() << 16) + static_cast<uint32_t>(code[3].simm());
    // A slot is three words: the entry at 0, the handler at 4 and the level at 8. TraceEntry looks
    // for loads at the same offsets from k1, so a change of layout must be made in both places.
    const auto entry = elf.ReadWord(slot);
    const auto handler = elf.ReadWord(slot + 4);
    const auto level = elf.ReadWord(slot + 8);
    if (!entry || !handler || !level) {
      Report(false, what + ": slot " + Hex(slot) + " in the image");
      continue;
    }
    const auto bound = expected.find(vector);
    if (bound != expected.end()) {
      const Binding& b = bound->second;
      // The leaf mark wins over the level. Otherwise level 7 takes the masked entry, and every
      // other level the full one.
      const uint32_t want = b.leaf ? leaf : b.level == 7 ? masked : full;
      // An entry that is not linked in has address 0; without the test of want, a slot whose entry
      // word is 0 would match it.
      Report(NamedAt(elf, *handler, b.handler) && *level == b.level && want != 0 && *entry == want,
             what + " enters " + NamesAt(elf, *handler) + " at level " + std::to_string(*level) + " through " +
                 NamesAt(elf, *entry) + " (expected " + b.handler + " at " + std::to_string(b.level) + " through " +
                 NamesAt(elf, want) + ")");
      // Goes by the entry found in the image, not by the binding, so a handler that reaches the
      // short entry against its binding is still examined for the registers it changes.
      if (*entry == leaf) short_handlers[vector] = *handler;
    } else if (*entry == reset && *handler == reset) {
      ++defaults;
    } else {
      Report(false, what + " enters " + NamesAt(elf, *entry) + " / " + NamesAt(elf, *handler) +
                        ", expected the software reset");
    }
  }
  // Every binding must take exactly one vector away from the defaults. A binding for a number at
  // or above kVectorCount is never visited by the loop, and shows up here because the count is
  // then one too high.
  Report(defaults == kVectorCount - expected.size(),
         std::to_string(defaults) + " other vectors enter the software reset");

  const auto general = Decode(elf, startup.ebase + memory::kGeneralExceptionOffset, 1);
  Report(general.size() == 1 && general[0].opcode() == 0x02 && general[0].JumpTarget() == reset,
         "general exception (EBase + 0x180) jumps to the software reset");
  // These entries may build the target in a register, so they are traced instead of decoded as a
  // single j. The last register jump among the four instructions decides, and its target must be a
  // known constant.
  for (uint32_t bootstrap : {memory::kBootstrapException, memory::kBootstrapInterrupt}) {
    bool resets = false;
    for (const Event& e : Trace(elf, bootstrap, 4)) {
      if (e.kind == Event::Kind::kJumpRegister) resets = e.value.kind == Value::Kind::kConstant && e.value.constant == reset;
    }
    Report(resets, "bootstrap vector " + Hex(bootstrap) + " jumps to the software reset");
  }
}

// What an interrupt entry does around its call of the slot's handler.
struct EntryFrame {
  bool calls = false;                   // one jalr through a register loaded from the slot's handler word
  // Bytes the entry takes from the stack, from its first adjustment before the call; 0 if there is
  // none.
  int32_t frame = 0;
  std::map<unsigned, int32_t> saved;    // register -> frame offset, stored before the call
  std::map<unsigned, int32_t> restored; // loaded after it
  // cp0_written holds the writes after the call, which are the restoring ones; those made before
  // it, such as the raised Status, go to cp0_written_before.
  std::set<unsigned> cp0_read, cp0_written, cp0_written_before;
  bool hi_saved = false, lo_saved = false, hi_restored = false, lo_restored = false;
  bool ipl_raised = false, eret = false, stack_restored = false;
  // The registers stored and loaded back from the same slot of the frame.
  std::set<unsigned> Kept() const {
    // The offsets already used are remembered so that two registers sharing one stack slot cannot
    // both count. If $2 and $3 are both stored at 16 and loaded from there, only $2 is kept and $3
    // is reported as missing.
    std::set<unsigned> kept, offsets;
    for (const auto& [reg, offset] : saved) {
      const auto back = restored.find(reg);
      if (back != restored.end() && back->second == offset && offsets.insert(static_cast<unsigned>(offset)).second) {
        kept.insert(reg);
      }
    }
    return kept;
  }
};

// Works in two passes over the same events: the first finds the call of the handler, the second
// sorts every event into before or after it, since the same instruction means saving on one side
// and restoring on the other.
EntryFrame TraceEntry(const ElfImage& elf, const Symbol& symbol) {
  EntryFrame f;
  const auto events = Trace(elf, symbol.value, symbol.size / 4);
  size_t call = events.size();
  // 99 is no register number, so if the load of the handler or level is missing, no later
  // comparison can match by accident.
  unsigned handler_register = 99, level_register = 99;
  // Stops at the first jump through a register and takes it as the call. If there is none, call
  // stays at events.size() and every event counts as before.
  for (size_t i = 0; i < events.size() && call == events.size(); ++i) {
    const Event& e = events[i];
    if (e.kind == Event::Kind::kLoad && e.base == kK1 && e.offset == 4) handler_register = e.reg;
    if (e.kind == Event::Kind::kJumpRegister) call = i;
  }
  f.calls = call < events.size() && events[call].reg == handler_register;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    // The jalr's delay slot runs before the handler.
    const bool before = i < call || (i == call + 1 && e.address == events[call].address + 4);
    switch (e.kind) {
      case Event::Kind::kStackAdjust:
        // The adjustment is negative on entry: -96 gives a frame of 96, and only an adjustment of
        // +96 after the call counts as restoring the stack.
        if (before && f.frame == 0) f.frame = -e.offset;
        if (!before && e.offset == f.frame) f.stack_restored = true;
        break;
      case Event::Kind::kStore:
        // The lowest 16 bytes of the frame are the o32 argument area, which the called handler may
        // overwrite, so a register saved there does not count. Only the first store of a register
        // is taken, as a later one may hold a changed value.
        if (before && e.base == kSp && e.offset >= 16 && e.offset < f.frame && !f.saved.count(e.reg)) f.saved[e.reg] = e.offset;
        break;
      case Event::Kind::kLoad:
        if (before && e.base == kK1 && e.offset == 8) level_register = e.reg;
        if (!before && e.base == kSp) f.restored[e.reg] = e.offset;
        break;
      case Event::Kind::kMoveFromHiLo: (e.hi ? f.hi_saved : f.lo_saved) = before; break;
      case Event::Kind::kMoveToHiLo: (e.hi ? f.hi_restored : f.lo_restored) = !before; break;
      case Event::Kind::kMfc0: if (before) f.cp0_read.insert(e.cp0); break;
      case Event::Kind::kMtc0: (before ? f.cp0_written_before : f.cp0_written).insert(e.cp0); break;
      case Event::Kind::kIns:
        // Recognizes the level loaded from the slot being inserted at bit 10, where Status.IPL
        // starts. At least 3 bits are needed to hold levels up to 7.
        if (before && e.ins_source == level_register && e.lsb == 10 && e.size >= 3) f.ipl_raised = true;
        break;
      case Event::Kind::kEret: f.eret = !before; break;
      default: break;
    }
  }
  return f;
}

std::string RegisterList(const std::set<unsigned>& regs) {
  std::string list;
  for (unsigned reg : regs) list += " $" + std::to_string(reg);
  return list;
}

// The three entries: the full one saves every caller-saved register, hi and lo, EPC and
// Status, raises Status.IPL to the slot's level before the call and puts all back; the
// masked one saves the same registers and leaves EPC and Status alone; the short one
// saves at least the registers of a short handler and no more than it needs.
std::set<unsigned> short_entry_keeps;

// Checks each linked entry against the registers an ordinary compiled handler may change. It also
// records what the short entry keeps, so it must run before CheckShortHandlers; with an empty set,
// every register a handler changes would be reported.
void CheckInterruptEntry(const ElfImage& elf) {
  // The o32 caller-saved registers: at, v0-v1, a0-a3, t0-t7, t8-t9 and ra. The callee-saved ones
  // are left out because the handler itself has to preserve them.
  const std::set<unsigned> caller_saved = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 31};
  for (const char* name : {"pic32_interrupt_entry", "pic32_interrupt_entry_masked", "pic32_interrupt_entry_leaf"}) {
    const auto symbol = elf.FindSymbol(name);
    if (!symbol) continue;  // no slot names it
    const EntryFrame f = TraceEntry(elf, *symbol);
    const std::string entry = name;
    Report(f.calls, entry + " calls the slot's handler");
    const std::set<unsigned> kept = f.Kept();
    // The o32 convention keeps $sp at a multiple of 8 and gives the callee 16 bytes of argument
    // area, so a smaller or odd frame would break a compiled handler.
    const bool aligned = f.frame % 8 == 0 && f.frame >= 16;
    Report(f.eret && f.stack_restored, entry + " returns with eret and its stack restored");
    if (entry == "pic32_interrupt_entry_leaf") {
      std::set<unsigned> missing;
      // The least the short entry must keep: at, v0-v1, a0-a3, t0-t1 and ra. It may keep more;
      // handlers are then measured against the set really found, not against this list.
      for (unsigned reg : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 31u}) {
        if (!kept.count(reg)) missing.insert(reg);
      }
      Report(missing.empty() && aligned && f.cp0_written.empty() && f.cp0_written_before.empty(),
             entry + " saves and restores" + RegisterList(kept) + " in a " + std::to_string(f.frame) +
                 "-byte frame, and no CP0 register" + (missing.empty() ? "" : "; missing:" + RegisterList(missing)));
      short_entry_keeps = kept;
      continue;
    }
    std::set<unsigned> missing;
    for (unsigned reg : caller_saved) {
      if (!kept.count(reg)) missing.insert(reg);
    }
    Report(missing.empty() && aligned,
           entry + " saves and restores at, v0-v1, a0-a3, t0-t9, ra in a " + std::to_string(f.frame) + "-byte frame" +
               (missing.empty() ? "" : "; wrong:" + RegisterList(missing)));
    Report(f.hi_saved && f.lo_saved && f.hi_restored && f.lo_restored, entry + " saves and restores hi and lo");
    if (entry == "pic32_interrupt_entry") {
      Report(f.cp0_read.count(kEpc) && f.cp0_read.count(kStatus) && f.cp0_written.count(kEpc) &&
                 f.cp0_written.count(kStatus),
             entry + " saves and restores EPC and Status");
      Report(f.ipl_raised, entry + " raises Status.IPL to the slot's level");
    } else {
      Report(f.cp0_written.empty() && f.cp0_written_before.empty(), entry + " leaves EPC and Status (EXL set) alone");
    }
  }
}

// The proof for the handlers bound to the short entry: the handler and everything it
// calls (direct calls and tail jumps only, followed through the image) change no
// register but those the entry saves, the callee-saved ones each function saves and
// restores itself, the stack pointer, k0 and k1; and neither hi nor lo.
struct Clobbers {
  // One bit per register, bit n for $n, gathered over the whole call tree. Any text in faults
  // fails the handler, whatever the bits say.
  uint32_t writes = 0;
  std::vector<std::string> faults;
};

// Matches only the exact start of a function with a size. A jump into the middle of one finds
// nothing, which CollectClobbers reports as a fault, and a label without a size would give no code
// to examine.
std::optional<Symbol> FunctionAt(const ElfImage& elf, uint32_t address) {
  for (const Symbol& symbol : elf.symbols()) {
    if (symbol.type == STT_FUNC && symbol.value == address && symbol.size > 0) return symbol;
  }
  return std::nullopt;
}

// Adds one function's register changes to out and then follows its callees. Functions are marked
// by start address before anything else, so recursion ends and a shared callee is examined once.
void CollectClobbers(const ElfImage& elf, const Symbol& function, std::set<uint32_t>& visited, Clobbers& out) {
  if (!visited.insert(function.value).second) return;
  const std::string name = PlainName(function.name);
  const uint32_t end = function.value + function.size;
  uint32_t writes = 0, stored = 0, loaded = 0;
  std::vector<uint32_t> callees;
  // Decodes the whole body in address order instead of following paths, so a register changed on a
  // rarely taken branch is found too.
  for (const Instruction& in : Decode(elf, function.value, function.size / 4)) {
    const Effects e = EffectsOf(in);
    // What an unknown instruction writes cannot be told, so it becomes a fault rather than being
    // taken as harmless.
    if (!e.known) {
      out.faults.push_back(name + ": unknown instruction at " + Hex(in.address));
      continue;
    }
    writes |= e.writes;
    if (e.hi_lo) out.faults.push_back(name + ": hi or lo changed at " + Hex(in.address));
    // 0x2B is sw and 0x23 is lw. These masks show which registers the function puts on its stack
    // and takes back.
    if (in.opcode() == 0x2B && in.rs() == kSp) stored |= 1u << in.rt();
    if (in.opcode() == 0x23 && in.rs() == kSp) loaded |= 1u << in.rt();
    switch (e.flow) {
      case Effects::Flow::kCall: callees.push_back(e.target); break;
      // A j inside the function is an ordinary jump. One that leaves it runs another function
      // before returning, so its target is examined like a called one.
      case Effects::Flow::kJump:
        if (e.target < function.value || e.target >= end) callees.push_back(e.target);  // a tail call
        break;
      case Effects::Flow::kBranch:
        if (e.target < function.value || e.target >= end) out.faults.push_back(name + ": branch out at " + Hex(in.address));
        break;
      case Effects::Flow::kCallRegister: out.faults.push_back(name + ": call through a register at " + Hex(in.address)); break;
      // jr $ra is the return. The target of any other register jump, such as a switch through a
      // table, is not known here, so the proof cannot go on.
      case Effects::Flow::kJumpRegister:
        if (e.reg != kRa) out.faults.push_back(name + ": jump through a register at " + Hex(in.address));
        break;
      case Effects::Flow::kEret: out.faults.push_back(name + ": eret at " + Hex(in.address)); break;
      case Effects::Flow::kNone: break;
    }
  }
  // s0-s7 and fp: the function's own, when it saves and restores them.
  constexpr uint32_t kCalleeSaved = 0x00FF0000u | (1u << 30);
  // A callee-saved register is forgiven only if it is both stored and loaded back. If s0 (bit 16)
  // is changed and stored but never loaded, it stays in the result.
  const uint32_t own = writes & kCalleeSaved & stored & loaded;
  // k0 and k1 are left to the interrupt entries by convention, and each function adjusts $sp for
  // its own frame. $ra is in neither this set nor the callee-saved one, so the entry has to keep
  // it.
  const uint32_t kFree = (1u << kSp) | (1u << kK0) | (1u << kK1);
  out.writes |= writes & ~own & ~kFree;
  for (uint32_t target : callees) {
    const auto callee = FunctionAt(elf, target);
    if (!callee) {
      out.faults.push_back(name + " calls " + Hex(target) + ", no function of the image");
      continue;
    }
    CollectClobbers(elf, *callee, visited, out);
  }
}

// Compares what each handler's call tree changes with what the short entry was found to keep. It
// uses the results of CheckVectors and CheckInterruptEntry, and reports nothing when no vector
// uses the short entry.
void CheckShortHandlers(const ElfImage& elf) {
  uint32_t keeps = 0;
  for (unsigned reg : short_entry_keeps) keeps |= 1u << reg;
  for (const auto& [vector, handler] : short_handlers) {
    const auto function = FunctionAt(elf, handler);
    const std::string what = "vector " + std::to_string(vector) + "'s short handler " + NamesAt(elf, handler);
    if (!function) {
      Report(false, what + ": a function of the image");
      continue;
    }
    std::set<uint32_t> visited;
    Clobbers clobbers;
    CollectClobbers(elf, *function, visited, clobbers);
    std::set<unsigned> changed, beyond;
    // Starts at 1 because $0 is fixed at zero. The shift binds tighter than &, so each test picks
    // out bit reg of the mask.
    for (unsigned reg = 1; reg < 32; ++reg) {
      if ((clobbers.writes >> reg & 1u) == 0) continue;
      changed.insert(reg);
      if ((keeps >> reg & 1u) == 0) beyond.insert(reg);
    }
    std::string faults;
    for (const std::string& fault : clobbers.faults) faults += "; " + fault;
    const bool ok = beyond.empty() && clobbers.faults.empty();
    // visited holds the handler itself, hence the - 1; it cannot wrap, because CollectClobbers
    // inserts the handler first.
    Report(ok, what + " and the " + std::to_string(visited.size() - 1) + " function(s) it calls change " +
                   (ok ? "only" : "") + RegisterList(changed) +
                   (beyond.empty() ? "" : ", beyond the entry's:" + RegisterList(beyond)) + faults);
  }
}

void CheckSoftwareReset(const ElfImage& elf) {
  const auto symbol = elf.FindSymbol("pic32_software_reset");
  if (!symbol) return Report(false, "pic32_software_reset present");
  std::vector<std::pair<uint32_t, uint32_t>> stores;
  bool read_back = false;
  for (const Event& e : Trace(elf, symbol->value, symbol->size / 4)) {
    if (e.kind == Event::Kind::kStore && e.value.kind == Value::Kind::kConstant) stores.push_back({e.target, e.value.constant});
    // For a load the trace gives the value of the base register, so the address is base plus
    // signed offset: 0xBF810000 - 0x9F0 is 0xBF80F610.
    if (e.kind == Event::Kind::kLoad && e.value.kind == Value::Kind::kConstant &&
        e.value.constant + static_cast<uint32_t>(e.offset) == 0xBF80F610u) {
      // The read counts only if the last constant store before it was the SWRST one. On the PIC32
      // it is this read after setting the bit that triggers the reset.
      read_back = !stores.empty() && stores.back() == std::pair<uint32_t, uint32_t>{0xBF80F610u, 1u};
    }
  }
  // The two lists are compared as a whole, so the order, the values and the number of constant
  // stores must all agree. Swapped key writes or one extra store between them fail the check.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0xBF80F230u, 0u}, {0xBF80F230u, 0xAA996655u}, {0xBF80F230u, 0x556699AAu}, {0xBF80F610u, 1u}};
  Report(stores == expected && read_back, "software reset: SYSKEY unlock, RSWRST.SWRST = 1, RSWRST read");
}

// ---- configuration words, layout, FPU, HEX ------------------------------------------------

void CheckConfigWords(const ElfImage& elf, const std::vector<uint32_t>& expected) {
  static constexpr const char* kNames[] = {"DEVCFG3", "DEVCFG2", "DEVCFG1", "DEVCFG0"};
  // The words lie in descending name order at ascending addresses: DEVCFG3 at offset 0 and DEVCFG0
  // at 12. That is also the order of --devcfg, so the index serves both.
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t address = kConfigWords + 4 * i;
    const auto word = elf.ReadWord(address);
    Report(word && i < expected.size() && *word == expected[i],
           std::string(kNames[i]) + " at " + Hex(address) + " = " + (word ? Hex(*word) : "missing") + " (expected " +
               (i < expected.size() ? Hex(expected[i]) : "?") + ")");
  }
}

void CheckLayout(const ElfImage& elf) {
  for (const Section& section : elf.sections()) {
    // Debug and symbol sections take no room on the chip, and an empty section has no place to
    // check.
    if ((section.flags & SHF_ALLOC) == 0 || section.size == 0) continue;
    const bool in_flash = InRange(section.address, section.size, kProgramFlash, kProgramFlashSize) ||
                          InRange(section.address, section.size, kBootFlash, kBootFlashSize);
    const bool in_ram = InRange(section.address, section.size, kRam, kRamSize);
    const bool writable = (section.flags & SHF_WRITE) != 0;
    Report(writable ? in_ram : in_flash, "section " + section.name + " [" + Hex(section.address) + ", +" +
                                             std::to_string(section.size) + ") in " + (writable ? "RAM" : "flash"));
  }
  const uint32_t data_load = SymbolValue(elf, "_data_load");
  for (const Segment& segment : elf.segments()) {
    if (segment.file_size == 0) continue;
    const bool ram = InRange(segment.virtual_address, segment.memory_size, kRam, kRamSize);
    // Initialized data runs in RAM but is stored in flash, so its load address must be the one
    // named by _data_load. Anything else is loaded where it runs: 0x9D001000 at physical
    // 0x1D001000.
    const uint32_t expected = ram ? Physical(data_load) : Physical(segment.virtual_address);
    // The != between the two range tests means exactly one of the flash areas holds the bytes. The
    // file size is used here because zero-filled memory beyond it takes no flash.
    Report(segment.physical_address == expected && InRange(memory::Kseg0(segment.physical_address), segment.file_size,
                                                           kProgramFlash, kProgramFlashSize) !=
                                                       InRange(memory::Kseg1(segment.physical_address),
                                                               segment.file_size, kBootFlash, kBootFlashSize),
           "segment " + Hex(segment.virtual_address) + " loads from flash at physical " + Hex(segment.physical_address));
  }
  const uint32_t bss_end = SymbolValue(elf, "_bss_end");
  // The value of this symbol is a size in bytes, not an address.
  const uint32_t min_stack = SymbolValue(elf, "_min_stack_size");
  Report(bss_end >= kRam && bss_end + min_stack <= kRam + kRamSize,
         "static data ends at " + Hex(bss_end) + ", leaving at least " + std::to_string(min_stack) + " bytes of stack");
}

void CheckNoFpu(const ElfImage& elf) {
  unsigned words = 0;
  std::string found;
  for (const Section& section : elf.sections()) {
    if ((section.flags & SHF_EXECINSTR) == 0) continue;
    for (const Instruction& in : Decode(elf, section.address, section.size / 4)) {
      ++words;
      // The list stops growing at 200 characters. An entry takes 11, so at most 19 addresses are
      // printed, while the check still fails from the first one.
      if (in.IsFpu() && found.size() < 200) found += " " + Hex(in.address);
    }
  }
  // The count of words keeps an image without any code section from passing.
  Report(found.empty() && words > 0, "no FPU instruction in " + std::to_string(words) + " code words" +
                                         (found.empty() ? "" : "; found at" + found));
}

// Builds the byte map the ELF would load and compares it with the HEX file in both directions, so
// a byte missing from either side is found. A read error is reported, and the comparison still
// runs on whatever was read.
void CheckHex(const ElfImage& elf, const std::string& path) {
  std::string error;
  const auto hex = ReadIntelHex(path, error);
  Report(error.empty(), "HEX file " + path + " reads cleanly" + (error.empty() ? "" : ": " + error));
  std::map<uint32_t, uint8_t> expected;
  for (const Segment& segment : elf.segments()) {
    const auto bytes = elf.SegmentBytes(segment);
    // Keyed by physical address, as the HEX file is; the virtual address of initialized data would
    // point into RAM.
    for (uint32_t i = 0; i < bytes.size(); ++i) expected[segment.physical_address + i] = bytes[i];
  }
  size_t differing = 0, missing = 0, extra = 0;
  for (const auto& [address, byte] : expected) {
    const auto it = hex.find(address);
    if (it == hex.end()) {
      ++missing;
    } else if (it->second != byte) {
      ++differing;
    }
  }
  for (const auto& [address, byte] : hex) extra += expected.count(address) == 0 ? 1 : 0;
  Report(!expected.empty() && differing == 0 && missing == 0 && extra == 0,
         "HEX holds exactly the " + std::to_string(expected.size()) + " loadable bytes (" + std::to_string(missing) +
             " missing, " + std::to_string(differing) + " differing, " + std::to_string(extra) + " extra)");
}

// Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal. Text that is no number
// makes stoul throw, which main turns into the usage message.
uint32_t ParseNumber(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }

// A vector by its name in pic32/vectors.h (kTimer3), or by number.
uint32_t ParseVector(const std::string& text) {
  // Names are tried first. An unknown name falls through to ParseNumber and throws there, so a
  // misspelt vector ends in a usage error.
  for (uint32_t vector = 0; vector < pic32::vectors::kCount; ++vector) {
    if (text == pic32::vectors::kNames[vector]) return vector;
  }
  return ParseNumber(text);
}

}  // namespace

// Returns 2 for wrong arguments, 1 if the ELF cannot be loaded or a check fails, and 0 otherwise.
int main(int argc, char** argv) {
  std::string elf_path, hex_path;
  std::vector<uint32_t> devcfg;
  std::map<unsigned, Binding> vectors;
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string option = argv[i], value = argv[i + 1];
      if (option == "--elf") {
        elf_path = value;
      } else if (option == "--hex") {
        hex_path = value;
      } else if (option == "--devcfg") {
        std::stringstream words(value);
        for (std::string word; std::getline(words, word, ',');) devcfg.push_back(ParseNumber(word));
      } else if (option == "--vector") {
        // "kTimer3:4:Tick:leaf" gives first = 7 and second = 9, which leaves "Tick:leaf"; the
        // colon at 4 splits off the mark and the handler is "Tick". Without any colon, first + 1
        // wraps to 0, the second search fails too, and the value is refused.
        const size_t first = value.find(':'), second = value.find(':', first + 1);
        if (second == std::string::npos) throw std::invalid_argument(value);
        std::string handler = value.substr(second + 1);
        const size_t third = handler.find(':');
        const bool leaf = third != std::string::npos && handler.substr(third + 1) == "leaf";
        // Anything after a third colon other than "leaf" is refused, which also rules out a
        // handler written with its namespace: "app::Tick" leaves ":Tick". Handlers are given by
        // plain name, which NamedAt accepts.
        if (third != std::string::npos && !leaf) throw std::invalid_argument(value);
        if (leaf) handler.resize(third);
        // A second --vector for the same vector replaces the first, so the map holds one binding
        // per vector.
        vectors[ParseVector(value.substr(0, first))] = {ParseNumber(value.substr(first + 1, second - first - 1)),
                                                        handler, leaf};
      } else {
        throw std::invalid_argument(option);
      }
    }
  } catch (const std::exception&) {
    std::fprintf(stderr, "usage: image_check --elf F --hex F --devcfg W3,W2,W1,W0 [--vector VECTOR:LEVEL:HANDLER[:leaf]]...\n");
    return 2;
  }
  if (elf_path.empty() || hex_path.empty() || devcfg.size() != 4) {
    std::fprintf(stderr, "image_check: --elf, --hex and four --devcfg words are required\n");
    return 2;
  }
  std::string error;
  const ElfImage elf = ElfImage::Load(elf_path, error);
  if (!error.empty()) {
    std::fprintf(stderr, "image_check: %s\n", error.c_str());
    return 1;
  }
  const uint32_t flags = elf.header().e_flags;
  // The checks after this read the code as MIPS32r2 with fixed addresses built by lui and addiu;
  // position-independent code would reach its targets in other ways.
  Report((flags & EF_MIPS_ARCH) == EF_MIPS_ARCH_32R2 && (flags & (EF_MIPS_PIC | EF_MIPS_CPIC)) == 0,
         "MIPS32r2 code without PIC or abicalls");
  // The order matters up to CheckShortHandlers: the start-up gives the vector addresses, the
  // vectors give the short handlers, and the entries give the registers kept. The checks after
  // that stand alone.
  const StartUp startup = CheckStartUp(elf);
  CheckConfigWords(elf, devcfg);
  CheckVectors(elf, startup, vectors);
  CheckInterruptEntry(elf);
  CheckShortHandlers(elf);
  CheckSoftwareReset(elf);
  CheckLayout(elf);
  CheckNoFpu(elf);
  CheckHex(elf, hex_path);
  std::printf("%s: %d check(s) failed\n", elf_path.c_str(), failures);
  return failures == 0 ? 0 : 1;
}
