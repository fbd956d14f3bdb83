// image_check: checks a target image (ELF and HEX) against the chip's memory map and
// the image's contract:
//   - entry and reset vector at 0xBFC00000, and the start-up reaching main;
//   - the CP0 set-up the start-up performs (EBase, vector spacing, Cause.IV, Status);
//   - the configuration words at 0xBFC00BF0..0xBFC00BFF with the expected values;
//   - each vector entry at EBase + 0x200 + vector x spacing reaching its handler at its
//     level, every other one the software reset; the exception vectors resetting;
//   - the common interrupt entry saving and restoring the context and raising the level;
//   - the software reset's unlock sequence;
//   - code and data inside flash and RAM, the stack at the top of RAM;
//   - no FPU instruction in any code section;
//   - the HEX file holding exactly the loadable bytes of the ELF at physical addresses.
// Prints one line per check; exits 1 if any fails.
//
// image_check --elf IMAGE.elf --hex IMAGE.hex --devcfg W3,W2,W1,W0 [--vector V:LEVEL:HANDLER]...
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

using namespace image;

namespace {

constexpr uint32_t kResetAddress = 0xBFC00000;
// The ranges are virtual addresses: boot flash is seen through kseg1, program flash and RAM
// through kseg0. Physical strips that difference where load addresses are compared.
constexpr uint32_t kBootFlash = 0xBFC00000, kBootFlashSize = 0xC00;
// The four words fill the last 16 bytes of boot flash: 0xBFC00BF0 + 16 = 0xBFC00C00, which is
// kBootFlash + kBootFlashSize.
constexpr uint32_t kConfigWords = 0xBFC00BF0;
constexpr uint32_t kProgramFlash = 0x9D000000, kProgramFlashSize = 0x40000;
constexpr uint32_t kRam = 0x80000000, kRamSize = 0x10000;
constexpr unsigned kVectorCount = 44;
// The MIPS convention reserves k1 for kernel code, so an interrupt stub can overwrite it without
// saving it first.
constexpr unsigned kK1 = 27;

// Each pair is a CP0 register number and its select; Status and IntCtl share number 12 and differ
// only in the select.
constexpr unsigned kStatus = Cp0Id(12, 0), kIntCtl = Cp0Id(12, 1), kCause = Cp0Id(13, 0), kEpc = Cp0Id(14, 0),
                   kEBase = Cp0Id(15, 1);
constexpr uint32_t kStatusBev = 1u << 22, kStatusIplMask = 0x3Fu << 10, kStatusErl = 1u << 2, kStatusExl = 1u << 1,
                   kStatusIe = 1u << 0, kCauseIv = 1u << 23;

// Report alone raises this count, and main turns it into the exit status.
int failures = 0;

// A failed check does not end the run, so one run lists every failure it reaches.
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
  // __cxa_demangle returns memory from malloc, hence free as the deleter. For a plain C name it
  // gives a nonzero status and the symbol is kept as it is.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                  std::free);
  std::string name = status == 0 && demangled ? demangled.get() : symbol;
  if (!name.empty() && name.back() == ')') {  // drop the parameter list
    int depth = 0;
    // Walks back from the last parenthesis to the one that matches it, so nested ones are skipped:
    // "a::Run(void (*)(int))" goes to depth 2 twice, returns to 0 at the parenthesis after Run and
    // leaves "a::Run".
    for (size_t i = name.size(); i-- > 0;) {
      depth += name[i] == ')' ? 1 : name[i] == '(' ? -1 : 0;
      if (depth == 0) {
        name.resize(i);
        break;
      }
    }
  }
  // The parameters must be gone by now: in "a::Run(b::C)" the last "::" would otherwise be the one
  // inside the list.
  if (const size_t colons = name.rfind("::"); colons != std::string::npos) name = name.substr(colons + 2);
  return name;
}

// Several symbols can share one address, so a match on any of them is enough, either in its raw
// form or by its plain name.
bool NamedAt(const ElfImage& elf, uint32_t address, const std::string& name) {
  for (const std::string& symbol : elf.SymbolsAt(address)) {
    if (symbol == name || PlainName(symbol) == name) return true;
  }
  return false;
}

std::string NamesAt(const ElfImage& elf, uint32_t address) {
  std::string names;
  for (const std::string& symbol : elf.SymbolsAt(address)) names += (names.empty() ? "" : "/") + PlainName(symbol);
  return names.empty() ? Hex(address) : names;
}

uint32_t SymbolValue(const ElfImage& elf, const std::string& name) {
  const auto symbol = elf.FindSymbol(name);
  // A missing symbol is a failed check of its own. The caller carries on with 0, so checks that
  // depend on the value may fail as well.
  if (!symbol) Report(false, "symbol " + name + " present");
  return symbol ? symbol->value : 0;
}

bool InRange(uint32_t start, uint32_t size, uint32_t region, uint32_t region_size) {
  // Avoids start + size, which could wrap at the top of the address space; the size test must come
  // before the last subtraction. In RAM, start 0x8000FFF0 with size 0x10 passes (0xFFF0 <=
  // 0xFFF0), and size 0x11 fails.
  return start >= region && size <= region_size && start - region <= region_size - size;
}

// Clearing the top three bits maps kseg0 and kseg1 to the same place: 0x9D000000 and 0xBD000000
// both give 0x1D000000.
uint32_t Physical(uint32_t address) { return address & 0x1FFFFFFFu; }

// ---- the start-up -----------------------------------------------------------------------

struct StartUp {
  // Both values come from the image's own start-up code and tell CheckVectors where to look. They
  // stay 0 when _reset is not found.
  uint32_t ebase = 0;
  uint32_t spacing = 0;
};

// Traces _reset as straight-line code and gathers the constants it writes to CP0, then decodes the
// same range again for the stack pointer. The trace covers the symbol's size, so _reset needs a
// correct size in the symbol table.
StartUp CheckStartUp(const ElfImage& elf) {
  StartUp result;
  Report(elf.header().e_entry == kResetAddress, "entry point at the reset address " + Hex(kResetAddress));
  const auto reset = elf.FindSymbol("_reset");
  // The symbol alone is not enough: ReadWord also proves that a loadable segment has file contents
  // at that address.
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
    // Only writes whose value the trace could work out are taken. A later constant write replaces
    // an earlier one, as it would in the register.
    if (e.kind == Event::Kind::kMtc0 && e.value.kind == Value::Kind::kConstant) {
      if (e.cp0 == kEBase) ebase_written = e.value.constant, ebase_seen = true;
      if (e.cp0 == kIntCtl) intctl = e.value.constant, intctl_seen = true;
      if (e.cp0 == kCause) iv_set = (e.value.constant & kCauseIv) != 0;
    }
    if (e.kind == Event::Kind::kMtc0 && e.cp0 == kStatus && e.value.kind == Value::Kind::kCp0Masked &&
        e.value.cp0 == kStatus) {
      // The trace describes Status as its old value ANDed with a mask, so the mask's zero bits are
      // the ones cleared. A mask of 0xFFBF03F8 clears 0x0040FC07, which is BEV, IPL, ERL, EXL and
      // IE together.
      const uint32_t cleared = ~e.value.constant;
      status_ok = (cleared & (kStatusBev | kStatusIplMask | kStatusErl | kStatusExl | kStatusIe)) ==
                  (kStatusBev | kStatusIplMask | kStatusErl | kStatusExl | kStatusIe);
    }
    // The order counts: a jump to pic32_run_main is accepted only if EBase has been written and
    // Status cleared earlier in the trace.
    if (e.kind == Event::Kind::kJumpRegister && e.value.kind == Value::Kind::kConstant && e.value.constant == run_main &&
        ebase_seen && status_ok) {
      main_called = true;
    }
  }
  // The stack pointer: the first lui/addiu pair into $sp.
  for (const Instruction& in : Decode(elf, reset->value, reset->size / 4)) {
    // Only the first addiu on $sp is examined, and its lui must be the instruction just before it.
    if (in.opcode() == 0x09 && in.rt() == kSp && in.rs() == kSp) {
      const auto lui = elf.ReadWord(in.address - 4);
      if (lui && (*lui >> 26) == 0x0F && ((*lui >> 16) & 31u) == kSp) {
        // addiu sign-extends its immediate, so the halves are added, not ORed. For 0x80010000 the
        // pair is 0x8001 and 0; a low half of 0x8000 or more needs an upper half one higher.
        const uint32_t sp = ((*lui & 0xFFFFu) << 16) + static_cast<uint32_t>(in.simm());
        stack_set = sp == stack_top;
      }
      break;
    }
  }
  Report(stack_top == kRam + kRamSize && stack_set, "stack pointer set to the top of RAM " + Hex(kRam + kRamSize));
  Report(ebase_seen && ebase_written % 0x1000 == 0 && InRange(ebase_written, 0x1000, kProgramFlash, kProgramFlashSize),
         "EBase written (" + Hex(ebase_written) + "), 4 KB aligned in program flash");
  // VS counts in units of 0x20 bytes: 1 gives 0x20 and 16 gives 0x200. A value of 0 is refused
  // because every vector would then share one address.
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
  // What a --vector option demands of one vector; the handler may be a symbol's raw name or its
  // plain one.
  uint32_t level;
  std::string handler;
};

// Each vector entry is a three-instruction stub that puts the address of a two-word slot in k1 and
// jumps to the common entry. The slot holds the handler's address and then its level, so the check
// follows the stub to the slot and compares both words.
void CheckVectors(const ElfImage& elf, const StartUp& startup, const std::map<unsigned, Binding>& expected) {
  const uint32_t entry = SymbolValue(elf, "pic32_interrupt_entry");
  const uint32_t reset = SymbolValue(elf, "pic32_software_reset");
  unsigned defaults = 0;
  for (unsigned vector = 0; vector < kVectorCount; ++vector) {
    // With EBase 0x9D001000 and spacing 0x20, vector 3 is at 0x9D001000 + 0x200 + 0x60 =
    // 0x9D001260.
    const uint32_t address = startup.ebase + 0x200 + vector * startup.spacing;
    const auto code = Decode(elf, address, 3);
    std::string what = "vector " + std::to_string(vector) + " at " + Hex(address);
    // The addiu follows the jump but sits in its delay slot, so it runs before the common entry
    // does and k1 is complete there.
    if (code.size() != 3 || code[0].opcode() != 0x0F || code[0].rt() != kK1 || code[1].opcode() != 0x02 ||
        code[1].JumpTarget() != entry || code[2].opcode() != 0x09 || code[2].rs() != kK1 || code[2].rt() != kK1) {
      Report(false, what + ": lui k1 / j pic32_interrupt_entry / addiu k1");
      continue;
    }
    // The low half is signed here too: lui 0x9D01 with addiu -0x7FF0 gives 0x9D008010.
    const uint32_t slot = (code[0].uimm() << 16) + static_cast<uint32_t>(code[2].simm());
    const auto handler = elf.ReadWord(slot);
    const auto level = elf.ReadWord(slot + 4);
    if (!handler || !level) {
      Report(false, what + ": slot " + Hex(slot) + " in the image");
      continue;
    }
    const auto bound = expected.find(vector);
    if (bound != expected.end()) {
      Report(NamedAt(elf, *handler, bound->second.handler) && *level == bound->second.level,
             what + " enters " + NamesAt(elf, *handler) + " at level " + std::to_string(*level) + " (expected " +
                 bound->second.handler + " at " + std::to_string(bound->second.level) + ")");
    } else if (*handler == reset) {
      ++defaults;
    } else {
      Report(false, what + " enters " + NamesAt(elf, *handler) + ", expected the software reset");
    }
  }
  // Three bindings leave 41 defaults. A binding for vector 44 or above is never visited but still
  // counts in expected.size(), so such a binding fails this check even when all entries are right.
  Report(defaults == kVectorCount - expected.size(),
         std::to_string(defaults) + " other vectors enter the software reset");

  const auto general = Decode(elf, startup.ebase + 0x180, 1);
  Report(general.size() == 1 && general[0].opcode() == 0x02 && general[0].JumpTarget() == reset,
         "general exception (EBase + 0x180) jumps to the software reset");
  // The CPU uses these two addresses for general exceptions and interrupts while Status.BEV is
  // set, before the start-up clears it.
  for (uint32_t bootstrap : {kBootFlash + 0x380u, kBootFlash + 0x400u}) {
    bool resets = false;
    for (const Event& e : Trace(elf, bootstrap, 4)) {
      // Only a jump through a register with a known value counts. A plain j keeps the top four
      // address bits, so from 0xBFC00380 it could not reach program flash at 0x9D000000.
      if (e.kind == Event::Kind::kJumpRegister) resets = e.value.kind == Value::Kind::kConstant && e.value.constant == reset;
    }
    Report(resets, "bootstrap vector " + Hex(bootstrap) + " jumps to the software reset");
  }
}

// The common entry: every caller-saved register stored before the handler call and
// loaded back after it from the same frame slot; EPC, Status, hi and lo saved and
// restored; the level from the slot inserted into Status.IPL before the call; eret.
void CheckInterruptEntry(const ElfImage& elf) {
  const auto symbol = elf.FindSymbol("pic32_interrupt_entry");
  if (!symbol) return Report(false, "pic32_interrupt_entry present");
  const auto events = Trace(elf, symbol->value, symbol->size / 4);
  // The first jump through a register is taken as the handler call and splits the events into
  // before and after. An instruction in its delay slot has a later index and so counts as after.
  size_t call = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == Event::Kind::kJumpRegister) {
      call = i;
      break;
    }
  }
  Report(call < events.size(), "interrupt entry calls the slot's handler");
  if (call == events.size()) return;

  int32_t frame = 0;
  std::map<unsigned, int32_t> saved;     // register -> frame offset
  std::map<unsigned, int32_t> restored;
  std::set<unsigned> cp0_read, cp0_written;
  bool hi_saved = false, lo_saved = false, hi_restored = false, lo_restored = false, ipl_raised = false, eret = false;
  bool stack_restored = false;
  // No register has the number 99, so a load that was not seen can never match.
  unsigned level_register = 99, handler_register = 99;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    const bool before = i < call;
    switch (e.kind) {
      case Event::Kind::kStackAdjust:
        // The first adjustment sets the frame size: an offset of -96 gives 96, and an adjustment
        // of +96 must follow the call.
        if (before && frame == 0) frame = -e.offset;
        if (!before && e.offset == frame) stack_restored = true;
        break;
      case Event::Kind::kStore:
        // The lowest 16 bytes are left out because the o32 convention lets the called function
        // write its arguments there. Only a register's first store counts, since it may be reused
        // later to carry something else, such as EPC.
        if (before && e.base == kSp && e.offset >= 16 && e.offset < frame && !saved.count(e.reg)) saved[e.reg] = e.offset;
        break;
      case Event::Kind::kLoad:
        // k1 still points at the vector's slot here: handler at offset 0, level at offset 4, the
        // layout CheckVectors reads.
        if (before && e.base == kK1 && e.offset == 4) level_register = e.reg;
        if (before && e.base == kK1 && e.offset == 0) handler_register = e.reg;
        // The last load wins, because a register may carry another saved value before it gets its
        // own back.
        if (!before && e.base == kSp) restored[e.reg] = e.offset;
        break;
      // This assigns rather than sets, so the last such move decides: an mfhi after the call would
      // clear hi_saved again.
      case Event::Kind::kMoveFromHiLo: (e.hi ? hi_saved : lo_saved) = before; break;
      case Event::Kind::kMoveToHiLo: (e.hi ? hi_restored : lo_restored) = !before; break;
      case Event::Kind::kMfc0: if (before) cp0_read.insert(e.cp0); break;
      case Event::Kind::kMtc0:
        if (!before) cp0_written.insert(e.cp0);
        break;
      case Event::Kind::kIns:
        // Status.IPL starts at bit 10, and an insert of at least three bits there can hold levels
        // 0 to 7.
        if (before && e.ins_source == level_register && e.lsb == 10 && e.size >= 3) ipl_raised = true;
        break;
      case Event::Kind::kEret: eret = !before; break;
      default: break;
    }
  }
  // Collects the registers not saved and reloaded at the same offset. The s registers are not
  // asked for, because a called function preserves them by convention.
  std::string missing;
  // at, v0-v1, a0-a3, t0-t7, t8-t9, ra.
  for (unsigned reg : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 24u, 25u, 31u}) {
    // The count tests come first so that operator[] never adds an entry; an added one would upset
    // the comparison with saved.size() below.
    if (!saved.count(reg) || !restored.count(reg) || saved[reg] != restored[reg]) missing += " $" + std::to_string(reg);
  }
  // Two registers stored at one offset would make this set smaller than the map, which shows that
  // one overwrote the other.
  std::set<int32_t> slots;
  for (const auto& [reg, offset] : saved) slots.insert(offset);
  // The o32 convention keeps the stack aligned to 8 bytes, and the handler relies on that.
  Report(missing.empty() && slots.size() == saved.size() && frame % 8 == 0 && frame > 0,
         "interrupt entry saves and restores at, v0-v1, a0-a3, t0-t9, ra in a " + std::to_string(frame) +
             "-byte frame" + (missing.empty() ? "" : "; wrong:" + missing));
  Report(hi_saved && lo_saved && hi_restored && lo_restored, "interrupt entry saves and restores hi and lo");
  Report(cp0_read.count(kEpc) && cp0_read.count(kStatus) && cp0_written.count(kEpc) && cp0_written.count(kStatus),
         "interrupt entry saves and restores EPC and Status");
  Report(ipl_raised && handler_register == events[call].reg, "interrupt entry raises Status.IPL to the slot's level");
  Report(eret && stack_restored, "interrupt entry returns with eret and its stack restored");
}

void CheckSoftwareReset(const ElfImage& elf) {
  const auto symbol = elf.FindSymbol("pic32_software_reset");
  if (!symbol) return Report(false, "pic32_software_reset present");
  std::vector<std::pair<uint32_t, uint32_t>> stores;
  bool read_back = false;
  for (const Event& e : Trace(elf, symbol->value, symbol->size / 4)) {
    // Stores are kept in program order, as the unlock works only in sequence. A constant stored
    // through an unknown address is recorded with target 0 and so breaks the match.
    if (e.kind == Event::Kind::kStore && e.value.kind == Value::Kind::kConstant) stores.push_back({e.target, e.value.constant});
    // For a load the event's value is the base register, so value plus offset is the address read.
    // On the PIC32 this read triggers the reset, so it must come after the store that sets the
    // bit.
    if (e.kind == Event::Kind::kLoad && e.value.kind == Value::Kind::kConstant &&
        e.value.constant + static_cast<uint32_t>(e.offset) == 0xBF80F610u) {
      read_back = !stores.empty() && stores.back() == std::pair<uint32_t, uint32_t>{0xBF80F610u, 1u};
    }
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0xBF80F230u, 0u}, {0xBF80F230u, 0xAA996655u}, {0xBF80F230u, 0x556699AAu}, {0xBF80F610u, 1u}};
  Report(stores == expected && read_back, "software reset: SYSKEY unlock, RSWRST.SWRST = 1, RSWRST read");
}

// ---- configuration words, layout, FPU, HEX ------------------------------------------------

void CheckConfigWords(const ElfImage& elf, const std::vector<uint32_t>& expected) {
  // The words run downwards: DEVCFG3 has the lowest address and DEVCFG0 is at 0xBFC00BFC, the same
  // order as in --devcfg.
  static constexpr const char* kNames[] = {"DEVCFG3", "DEVCFG2", "DEVCFG1", "DEVCFG0"};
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
    // Sections without SHF_ALLOC, such as debug data, take no memory on the chip.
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
    // A segment that runs in RAM has its initial bytes stored in flash at _data_load; one that
    // runs in flash is loaded where it runs.
    const uint32_t expected = ram ? Physical(data_load) : Physical(segment.virtual_address);
    // The OR turns a physical address back into the virtual form of each range: 0x1D000100 becomes
    // 0x9D000100, and 0x1FC00000 becomes 0xBFC00000. The != acts as an exclusive or, so exactly
    // one range must hold the segment.
    Report(segment.physical_address == expected && InRange(segment.physical_address | 0x80000000u, segment.file_size,
                                                           kProgramFlash, kProgramFlashSize) !=
                                                       InRange(segment.physical_address | 0xA0000000u,
                                                               segment.file_size, kBootFlash, kBootFlashSize),
           "segment " + Hex(segment.virtual_address) + " loads from flash at physical " + Hex(segment.physical_address));
  }
  const uint32_t bss_end = SymbolValue(elf, "_bss_end");
  // The value of this symbol is itself a size in bytes, not the address of a variable.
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
      // The list of addresses stops growing at about 200 characters; the check fails all the same.
      if (in.IsFpu() && found.size() < 200) found += " " + Hex(in.address);
    }
  }
  // Requiring at least one word keeps an image without readable code from passing.
  Report(found.empty() && words > 0, "no FPU instruction in " + std::to_string(words) + " code words" +
                                         (found.empty() ? "" : "; found at" + found));
}

void CheckHex(const ElfImage& elf, const std::string& path) {
  std::string error;
  // After a read error the partial map is still compared, so one bad line can also show up as
  // missing bytes.
  const auto hex = ReadIntelHex(path, error);
  Report(error.empty(), "HEX file " + path + " reads cleanly" + (error.empty() ? "" : ": " + error));
  std::map<uint32_t, uint8_t> expected;
  for (const Segment& segment : elf.segments()) {
    const auto bytes = elf.SegmentBytes(segment);
    // Keyed by physical address, because the HEX file says where bytes are programmed, not where
    // they are used.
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
  // The loop above sees only addresses in the ELF, so bytes found in the HEX file alone need this
  // second pass.
  for (const auto& [address, byte] : hex) extra += expected.count(address) == 0 ? 1 : 0;
  Report(!expected.empty() && differing == 0 && missing == 0 && extra == 0,
         "HEX holds exactly the " + std::to_string(expected.size()) + " loadable bytes (" + std::to_string(missing) +
             " missing, " + std::to_string(differing) + " differing, " + std::to_string(extra) + " extra)");
}

// Base 0 accepts 0x1F, 31 and octal 037 alike. Text that is not a number throws, which main
// answers with the usage message.
uint32_t ParseNumber(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }

}  // namespace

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
        // For "8:4:Run" the colons are at 1 and 3. With no colon at all, first + 1 wraps to 0 and
        // the second search fails too, so one test covers both cases.
        const size_t first = value.find(':'), second = value.find(':', first + 1);
        if (second == std::string::npos) throw std::invalid_argument(value);
        vectors[ParseNumber(value.substr(0, first))] = {ParseNumber(value.substr(first + 1, second - first - 1)),
                                                        value.substr(second + 1)};
      } else {
        throw std::invalid_argument(option);
      }
    }
  } catch (const std::exception&) {
    std::fprintf(stderr, "usage: image_check --elf F --hex F --devcfg W3,W2,W1,W0 [--vector V:LEVEL:HANDLER]...\n");
    return 2;
  }
  if (elf_path.empty() || hex_path.empty() || devcfg.size() != 4) {
    std::fprintf(stderr, "image_check: --elf, --hex and four --devcfg words are required\n");
    return 2;
  }
  std::string error;
  const ElfImage elf = ElfImage::Load(elf_path, error);
  // Ends here, since every later check would only report on an empty image.
  if (!error.empty()) {
    std::fprintf(stderr, "image_check: %s\n", error.c_str());
    return 1;
  }
  const uint32_t flags = elf.header().e_flags;
  Report((flags & EF_MIPS_ARCH) == EF_MIPS_ARCH_32R2 && (flags & (EF_MIPS_PIC | EF_MIPS_CPIC)) == 0,
         "MIPS32r2 code without PIC or abicalls");
  // Must run before CheckVectors, which finds the vector table through the EBase and spacing
  // returned here.
  const StartUp startup = CheckStartUp(elf);
  CheckConfigWords(elf, devcfg);
  CheckVectors(elf, startup, vectors);
  CheckInterruptEntry(elf);
  CheckSoftwareReset(elf);
  CheckLayout(elf);
  CheckNoFpu(elf);
  CheckHex(elf, hex_path);
  std::printf("%s: %d check(s) failed\n", elf_path.c_str(), failures);
  return failures == 0 ? 0 : 1;
}
