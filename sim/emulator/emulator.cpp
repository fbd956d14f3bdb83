#include "sim/emulator/emulator.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/emulator/mips_code.h"

namespace sim::emulator {
namespace {

constexpr uint32_t kResetVector = pic32::memory::kResetVector;
constexpr uint64_t kNeverReached = 0xFFFFFFFFu;  // an `until` for uc_emu_start that no pc equals
// Status after a reset: BEV and ERL set, interrupts off.
constexpr uint32_t kStatusReset = (1u << 22) | (1u << 2);
constexpr uint32_t kStatusIE = 1u << 0, kStatusEXL = 1u << 1, kStatusERL = 1u << 2, kStatusBEV = 1u << 22;
constexpr uint32_t kCauseIV = 1u << 23, kCauseBD = 1u << 31;
constexpr uint32_t kRiplShift = 10, kRiplMask = 0x3Fu << kRiplShift;
constexpr uint32_t kExcCodeMask = 0x1Fu << 2;

// Unicorn maps whole 4 KB pages: boot flash is mapped as its page, erased beyond its 3 KB.
constexpr uint32_t kPageSize = 0x1000u;
constexpr uint32_t kBootFlashMapped = (kBootFlash.size + kPageSize - 1) & ~(kPageSize - 1);

// The trampoline page, the page after boot flash's: EPC from k0, then to the vector
// in k1 (both belong to interrupt code, which never expects them kept).
constexpr uint32_t kTrampolinePhysical = kBootFlash.base + kBootFlashMapped;
constexpr uint32_t kTrampoline = pic32::memory::Kseg1(kTrampolinePhysical);
constexpr std::array<uint32_t, 3> kTrampolineCode = {
    0x409A7000u,  // mtc0 $k0, $14, 0
    0x03600008u,  // jr   $k1
    0x000000C0u,  // ehb (in the delay slot)
};

// Program flash where the image runs (KSEG0), and its second mapping 8 MB above, where
// the chip has nothing: the same bytes, execute-only (a data access there is a bus
// error), run with a hook before each instruction.
constexpr uint32_t kWholeBase = pic32::memory::Kseg0(kProgramFlash.base);
constexpr uint32_t kSteppedOffset = 0x00800000u;
constexpr uint32_t kSteppedBase = kWholeBase + kSteppedOffset;
constexpr uint32_t kSteppedPhysical = kProgramFlash.base + kSteppedOffset;
// The code run instruction by instruction: the second mapping, and everything from
// there to the end of boot flash's page in KSEG1 (boot flash in KSEG0 and KSEG1, the
// trampoline, program flash in KSEG1; nothing else in between can be executed).
constexpr uint32_t kSteppedFirst = kSteppedBase, kSteppedLast = kTrampoline + kPageSize - 1;

constexpr bool InWhole(uint32_t address) { return address - kWholeBase < kProgramFlash.size; }
constexpr bool InStepped(uint32_t address) { return address - kSteppedBase < kProgramFlash.size; }

uint32_t ReadUc(uc_engine* uc, int reg) {
  uint32_t value = 0;
  uc_reg_read(uc, reg, &value);
  return value;
}
void WriteUc(uc_engine* uc, int reg, uint32_t value) { uc_reg_write(uc, reg, &value); }

// "CP0 16.1": register 16, select 1, as the assembler writes it ($16, 1).
std::string Cp0Name(unsigned reg, unsigned select) {
  return "CP0 " + std::to_string(reg) + "." + std::to_string(select);
}

std::string Hex(uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

Emulator::Emulator(Chip& chip, const TargetImage& image)
    : chip_(chip),
      image_(image),
      ram_(kRam.size, 0),
      program_flash_(image.program_flash()),
      boot_flash_(kBootFlashMapped, 0xFF),
      trampoline_(kPageSize, 0) {
  std::memcpy(boot_flash_.data(), image.boot_flash().data(), image.boot_flash().size());
  std::memcpy(trampoline_.data(), kTrampolineCode.data(), sizeof kTrampolineCode);
}

// The chip gets to see the emulator only after SetUp() has succeeded. On failure the error text is
// filled in and the half-built object is destroyed here.
std::unique_ptr<Emulator> Emulator::Create(Chip& chip, const TargetImage& image, std::string& error) {
  std::unique_ptr<Emulator> emulator(new Emulator(chip, image));
  if (!emulator->SetUp(error)) return nullptr;
  chip.set_execution_backend(emulator.get());
  emulator->PowerOn();
  return emulator;
}

Emulator::Counts Emulator::counts() const {
  return {instructions_,       fast_instructions_,       interrupts_taken_,         fast_forward_jumps_, fast_forwarded_,
          idle_->turns_replayed(), idle_->turns_recorded(), block_cuts_, redirects_};
}

// The chip lets go of the emulator first. Unicorn is closed in the body, while the vectors it maps
// still exist, since members are destroyed afterwards.
Emulator::~Emulator() {
  chip_.set_execution_backend(nullptr);
  if (uc_ != nullptr) uc_close(uc_);
}

bool Emulator::SetUp(std::string& error) {
  auto check = [&error](uc_err result, const char* what) {
    if (result == UC_ERR_OK) return true;
    error = std::string("emulator: ") + what + ": " + uc_strerror(result);
    return false;
  };
  if (!check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_), "open")) {
    uc_ = nullptr;
    return false;
  }
  // The default model lacks the release 2 instructions (ext, ins, seb, wsbh) clang emits.
  if (!check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_4KEM), "CPU model 4KEm")) return false;
  // RAM holds data only (a fetch from it is a bus error), which lets its stores take
  // Unicorn's fast path (direct_ram_stores.h).
  constexpr uint32_t kCode = UC_PROT_READ | UC_PROT_EXEC;
  if (!check(uc_mem_map_ptr(uc_, kRam.base, kRam.size, UC_PROT_READ | UC_PROT_WRITE, ram_.data()), "map RAM") ||
      !check(uc_mem_map_ptr(uc_, kProgramFlash.base, kProgramFlash.size, kCode, program_flash_.data()),
             "map program flash") ||
      !check(uc_mem_map_ptr(uc_, kSteppedPhysical, kProgramFlash.size, UC_PROT_EXEC, program_flash_.data()),
             "map program flash again") ||
      !check(uc_mem_map_ptr(uc_, kBootFlash.base, kBootFlashMapped, kCode, boot_flash_.data()), "map boot flash") ||
      !check(uc_mem_map_ptr(uc_, kTrampolinePhysical, kPageSize, kCode, trampoline_.data()), "map the trampoline") ||
      !check(uc_mmio_map(uc_, kSfrWindow.base, kSfrWindow.size, OnSfrRead, this, OnSfrWrite, this), "map SFRs") ||
      !check(uc_mmio_map(uc_, kCp0PageBase, kCp0PageSize, OnCp0Read, this, OnCp0Write, this), "map the CP0 page")) {
    return false;
  }
  uc_hook hook;
  idle_ = std::make_unique<IdleLoop>(uc_, ram_, image_, static_cast<IdleLoop::Cpu&>(*this));
  if (!check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), this, kSteppedFirst,
                         kSteppedLast),
             "instruction hook") ||
      !check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlock), this, 1, 0), "block hook") ||
      !check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(OnInvalidAccess), this, 1, 0),
             "bus error hook") ||
      !check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnException), this, 1, 0),
             "exception hook")) {
    return false;
  }
  // Every instruction that can unmask an interrupt gets a look after it runs.
  auto mark_code = [this](const std::vector<uint8_t>& memory, uint32_t virtual_base) {
    for (uint32_t offset = 0; offset + 4 <= memory.size(); offset += 4) {
      uint32_t word;
      std::memcpy(&word, memory.data() + offset, 4);
      if (!MayUnmaskInterrupts(word)) continue;
      marks_[MarkSlot(virtual_base + offset)] |= kMarkUnmask;
      unmask_addresses_.push_back(virtual_base + offset);
    }
  };
  mark_code(program_flash_, pic32::memory::Kseg0(kProgramFlash.base));
  // The calls of program flash, whose return addresses the second mapping gives anew.
  for (uint32_t offset = 0; offset + 4 <= program_flash_.size(); offset += 4) {
    uint32_t word;
    std::memcpy(&word, program_flash_.data() + offset, 4);
    if (LinkRegister(word) != 0) links_[MarkSlot(kWholeBase + offset)] = true;
  }
  mark_code(boot_flash_, pic32::memory::Kseg1(kBootFlash.base));
  std::sort(unmask_addresses_.begin(), unmask_addresses_.end());
  return true;
}

// Puts the core's registers and the CP0 values held here into their reset state. It serves both
// the first start and each later reset, and it leaves RAM as it is.
void Emulator::PowerOn() {
  for (int reg = UC_MIPS_REG_0; reg <= UC_MIPS_REG_31; ++reg) WriteUc(uc_, reg, 0);
  WriteUc(uc_, UC_MIPS_REG_HI, 0);
  WriteUc(uc_, UC_MIPS_REG_LO, 0);
  WriteUc(uc_, UC_MIPS_REG_CP0_STATUS, kStatusReset);
  cause_ = 0;
  intctl_ = 0;
  ebase_ = 0x80000000u;
  bad_vaddr_ = 0;
  epc_shadow_ = 0;
  pc_ = kResetVector;
  waiting_since_.fill(kNever);
  BreakLoop();
  // Zero is never later than the clock, so the first instruction goes through Attend().
  attention_at_ = 0;
  ++boots_;
}

// -- running -------------------------------------------------------------------------

void Emulator::RunUntil(Cycles until) {
  stop_time_ = until;
  halted_ = false;
  stepping_ = step_requested_;
  step_requested_ = false;
  step_start_ = instructions_;
  // A run the debugger resumes does not stop at the breakpoint it stands on.
  resume_past_breakpoint_ = last_stop_ != Stop::kTime;
  last_stop_ = Stop::kTime;
  cpu_time_ = std::max(cpu_time_, chip_.now());
  const DirectRamStoresScope direct_stores(direct_stores_);
  while (!halted_ && (cpu_time_ < until || stepping_)) {
    attention_at_ = 0;
    // Every way back from here leaves pc_ where the run resumes: Unicorn's own pc is
    // the block's start inside a block run whole. It is never in the second mapping: a
    // run starting there (a debugger's jump) is a bus error.
    last_block_ = nullptr;
    last_block_stepped_ = false;
    stepped_entry_ = 0;
    // Unicorn stops on reaching `until` before running it: 0 there would make a jump to
    // address 0 (a null function pointer) stop at once, every time, with no time passing.
    // No MIPS32 instruction starts at an odd address.
    const uc_err result = uc_emu_start(uc_, pc_, kNeverReached, 0, 0);
    whole_ = nullptr;
    link_register_ = 0;
    if (cut_load_register_ != 0) {
      WriteUc(uc_, cut_load_register_, cut_load_value_);
      cut_load_register_ = 0;
    }
    if (resume_registers_) {
      IdleLoop::WriteRegisters(uc_, resume_to_, resume_mask_);
      resume_registers_ = false;
    }
    if (result != UC_ERR_OK && !reset_pending_ && !chip_.reset_requested()) {
      char cause[128];
      std::snprintf(cause, sizeof cause, "emulator: %s at 0x%08X", uc_strerror(result), pc_);
      RequestReset(cause);
    }
    if (reset_pending_ || chip_.reset_requested()) {
      reset_pending_ = false;
      halted_ = false;
      SyncTime();
      chip_.ResetHardware();
      PowerOn();
    }
  }
  SyncTime();
}

void Emulator::SyncTime() {
  chip_.scheduler().AdvanceTo(cpu_time_);
  if (chip_.scheduler().fired_events() != events_seen_) {
    events_seen_ = chip_.scheduler().fired_events();
    events_fired_ = true;
    idle_->Forget(attending_);  // at a boundary attended to, a recorded turn may go on
    attention_at_ = cpu_time_;  // an event may have raised a request
  }
}

// Sets the next cycle at which the hook has to look up. With an event at 5000 and the stop time at
// 8000, unmarked instructions take the short path until 5000. A pending step, stop or reset brings
// the look forward to the next instruction.
void Emulator::Reschedule() {
  attention_at_ = std::min(chip_.scheduler().NextEventTime(), stop_time_);
  if (stepping_ || stop_requested_ || reset_pending_ || chip_.reset_requested()) attention_at_ = cpu_time_;
}

uint32_t Emulator::CodeWord(uint32_t address) const {
  uint32_t word = 0;
  const uint32_t physical = Physical(address);
  if (physical - kProgramFlash.base < kProgramFlash.size) {
    std::memcpy(&word, &program_flash_[physical - kProgramFlash.base], 4);
  } else if (physical - kBootFlash.base < kBootFlashMapped) {
    std::memcpy(&word, &boot_flash_[physical - kBootFlash.base], 4);
  } else if (physical - kTrampolinePhysical < kPageSize) {
    std::memcpy(&word, &trampoline_[physical - kTrampolinePhysical], 4);
  }
  return word;
}

// Before each instruction of the code run step by step.
void Emulator::OnInstruction(uc_engine* uc, uint64_t address, uint32_t, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  const bool second_mapping = InStepped(static_cast<uint32_t>(address));
  const uint32_t pc = static_cast<uint32_t>(address) - (second_mapping ? kSteppedOffset : 0);
  if (emulator->link_register_ != 0) [[unlikely]] {
    // A call from the second mapping, now in its delay slot: its return address as
    // the call from KSEG0 leaves it.
    WriteUc(uc, emulator->link_register_, emulator->link_value_);
    emulator->link_register_ = 0;
  }
  emulator->pc_ = pc;
  if (emulator->cpu_time_ >= emulator->attention_at_ || emulator->marks_[MarkSlot(pc)] != 0) [[unlikely]] {
    if (emulator->Attend(pc)) return;
  }
  ++emulator->cpu_time_;
  ++emulator->instructions_;
  if (emulator->idle_->tracing()) [[unlikely]] emulator->idle_->TraceInstruction(pc, emulator->CodeWord(pc));
  if (second_mapping && emulator->links_[MarkSlot(pc)]) [[unlikely]] {
    emulator->link_register_ = UC_MIPS_REG_0 + LinkRegister(emulator->CodeWord(pc));
    emulator->link_value_ = pc + 8;
  }
}

// Before each translated block: program flash's run whole when nothing needs attention
// inside them, else from the second mapping; the second mapping's back to the first as
// soon as they can run whole.
void Emulator::OnBlock(uc_engine*, uint64_t address, uint32_t size, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  const auto start = static_cast<uint32_t>(address);
  const uint32_t count = size / 4;
  // The block before is done (one run whole was counted at its start).
  const BlockMap::Slot& slot = emulator->blocks_.Recent(start);
  if (slot.address == start && slot.count == count && slot.may_run_whole &&
      emulator->cpu_time_ + count <= emulator->attention_at_ && emulator->whole_blocks_ && !emulator->idle_->tracing() &&
      !(slot.unmasks && emulator->chip_.interrupts().AnyPending())) [[likely]] {
    emulator->whole_ = slot.block;
    emulator->last_block_ = slot.block;
    emulator->last_block_stepped_ = false;
    emulator->whole_start_ = emulator->cpu_time_;
    emulator->whole_instructions_ = emulator->instructions_;
    emulator->next_access_ = 0;
    emulator->cpu_time_ += count;
    emulator->instructions_ += count;
    emulator->fast_instructions_ += count;
    return;
  }
  emulator->EnterBlock(start, count);
}

void Emulator::EnterBlock(uint32_t start, uint32_t count) {
  whole_ = nullptr;
  if (InWhole(start)) {
    const BlockMap::Slot& slot = blocks_.Recent(start);
    Block& block = slot.address == start && slot.count == count ? *slot.block : FindBlock(start, count);
    last_block_ = &block;
    last_block_stepped_ = false;
    if (RunsWhole(block)) {
      whole_ = &block;
      whole_start_ = cpu_time_;
      whole_instructions_ = instructions_;
      next_access_ = 0;
      cpu_time_ += count;
      instructions_ += count;
      fast_instructions_ += count;
      return;
    }
    Redirect(start + kSteppedOffset);
    return;
  }
  const Block* last = last_block_;
  const bool last_stepped = last_block_stepped_;
  last_block_ = nullptr;
  last_block_stepped_ = false;
  if (!InStepped(start)) return;  // boot flash, KSEG1: stepped where it is
  const uint32_t home = start - kSteppedOffset;
  // Only the emulator's redirect, a branch or the fall-through from a block of the
  // second mapping lead there; the image's own jump to it (through a register, no value
  // of which ever points there) fetches from where the chip has nothing.
  const bool redirected = start == stepped_entry_;
  stepped_entry_ = 0;
  if (!redirected && (!last_stepped || last == nullptr || EndsInRegisterJump(*last))) {
    pc_ = start;
    chip_.Reset("bus error: instruction fetch at 0x%08X", start);
    return;
  }
  const BlockMap::Slot& slot = blocks_.Recent(home);
  Block& block = slot.address == home && slot.count == count ? *slot.block : FindBlock(home, count);
  last_block_ = &block;
  last_block_stepped_ = true;
  if (!redirected && link_register_ == 0 && RunsWhole(block) && !InDelaySlot(home)) {
    Redirect(home);
  }
}

Block& Emulator::FindBlock(uint32_t address, uint32_t count) {
  const uint32_t offset = address - kWholeBase;
  const auto* words = reinterpret_cast<const uint32_t*>(program_flash_.data() + offset);
  if (offset + 4ull * count > program_flash_.size()) count = static_cast<uint32_t>((program_flash_.size() - offset) / 4);
  bool fresh = false;
  Block& block = blocks_.Find(address, count, words, fresh);
  if (fresh) MarkBlock(block);
  blocks_.Remember(block);
  return block;
}

void Emulator::MarkBlock(Block& block) const {
  block.marked = false;
  for (uint32_t k = 0; k < block.count; ++k) {
    if ((marks_[MarkSlot(block.address + 4 * k)] & (kMarkBreakpoint | kMarkProbe)) != 0) block.marked = true;
  }
}

void Emulator::MarksChanged() {
  blocks_.ForEach([this](Block& block) { MarkBlock(block); });
}

bool Emulator::EndsInRegisterJump(const Block& block) const {
  if (block.count == 0) return false;
  const uint32_t end = block.address + 4 * block.count;
  return JumpsThroughRegister(CodeWord(end - 4)) || (block.count >= 2 && JumpsThroughRegister(CodeWord(end - 8)));
}

bool Emulator::RunsWhole(const Block& block) const {
  // A request waiting for the mask to open: each instruction that may open it is
  // attended to.
  return whole_blocks_ && !idle_->tracing() && block.may_run_whole() && cpu_time_ + block.count <= attention_at_ &&
         !(block.unmasks && chip_.interrupts().AnyPending());
}

void Emulator::Redirect(uint32_t to) {
  ++redirects_;
  if (InStepped(to)) stepped_entry_ = to;
  WriteUc(uc_, UC_MIPS_REG_PC, to);
}

// -- accesses inside a block run whole ----------------------------------------------------

void Emulator::EnterAccess(bool store, unsigned size, uint32_t physical) {
  if (whole_ == nullptr) return;  // stepped: pc_ and the time are the instruction's
  const Block& block = *whole_;
  uint32_t read = 1;  // base registers read for this access ($zero: 0)
  std::array<uint32_t, 32> bases;
  bases[0] = 0;
  for (; next_access_ < block.accesses.size(); ++next_access_) {
    const BlockAccess& access = block.accesses[next_access_];
    if (access.store != store || access.size != size) continue;
    uint32_t address = access.address;
    if (!access.fixed) {
      if ((read >> access.base & 1u) == 0) {
        bases[access.base] = ReadUc(uc_, UC_MIPS_REG_0 + access.base);
        read |= 1u << access.base;
      }
      address = bases[access.base] + static_cast<uint32_t>(access.offset);
    }
    if (!Reaches(address, physical)) continue;
    access_index_ = access.index;
    ++next_access_;
    pc_ = block.address + 4 * access.index;
    // As a step-by-step run has it while the instruction runs: counted.
    cpu_time_ = whole_start_ + access.index + 1;
    instructions_ = whole_instructions_ + access.index + 1;
    return;
  }
  std::fprintf(stderr, "emulator: an access to 0x%08X in the block at 0x%08X matches none of its instructions\n",
               physical, block.address);
  std::abort();
}

bool Emulator::LeaveAccess() {
  if (whole_ == nullptr) return false;
  const Block& block = *whole_;
  const auto index = static_cast<uint32_t>(access_index_);
  // Idle fast-forward may have skipped whole turns at this access.
  whole_start_ = cpu_time_ - index - 1;
  if (reset_pending_) {
    whole_ = nullptr;  // the run ends here, the instruction counted
    return false;
  }
  const Cycles end = whole_start_ + block.count;
  if (attention_at_ >= end || index + 1 >= block.count) {
    // Nothing before the block's end, or the access is its last instruction and the
    // next block's start is the boundary to attend to.
    cpu_time_ = end;
    instructions_ = whole_instructions_ + block.count;
    return false;
  }
  // Cut the run right after this instruction; it resumes at the next one, stepped.
  ++block_cuts_;
  whole_ = nullptr;
  pc_ = block.address + 4 * (index + 1);
  uc_emu_stop(uc_);
  return true;
}

// A request pending after an access: the next boundary takes it if the CPU accepts it.
// Inside a block run whole, one it does not accept is noted waiting there, as the
// boundary would note it, and the block goes on.
void Emulator::AttendAfterAccess() {
  if (whole_ != nullptr && !AcceptedRequest()) return;
  attention_at_ = cpu_time_;
}

// Unicorn, stopped from a read callback, leaves the load's register unwritten: it gets
// what the load would have put there.
void Emulator::CutLoad(uint32_t load_pc, uint64_t value) {
  const uint32_t word = CodeWord(load_pc);
  const unsigned rt = (word >> 16) & 0x1F;
  uint32_t loaded = static_cast<uint32_t>(value);
  switch (word >> 26) {
    case 0x20: loaded = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(loaded))); break;   // lb
    case 0x21: loaded = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(loaded))); break;  // lh
    default: break;  // lw, lbu, lhu: as read
  }
  cut_load_register_ = rt == 0 ? 0 : UC_MIPS_REG_0 + static_cast<int>(rt);
  cut_load_value_ = loaded;
}

bool Emulator::Attend(uint32_t address) {
  attending_ = true;
  events_fired_ = false;
  SyncTime();
  attending_ = false;
  struct Settled {
    IdleLoop& idle;
    ~Settled() { idle.AttendDone(); }
  } settled{*idle_};
  Reschedule();
  if (reset_pending_ || chip_.reset_requested()) {
    uc_emu_stop(uc_);
    return true;
  }
  const uint8_t mark = marks_[MarkSlot(address)];
  const bool delay_slot = InDelaySlot(address);
  if ((mark & kMarkBreakpoint) != 0 && !resume_past_breakpoint_ && !delay_slot &&
      std::find(breakpoints_.begin(), breakpoints_.end(), address) != breakpoints_.end()) {
    Halt(Stop::kBreakpoint);
    return true;
  }
  resume_past_breakpoint_ = false;
  if ((mark & kMarkProbe) != 0) {
    // By index, with the probe copied: a probe may set more probes.
    for (size_t k = 0; k < probes_.size(); ++k) {
      if (probes_[k].first != address) continue;
      const Probe probe = probes_[k].second;
      probe(address, cpu_time_);
    }
    Reschedule();  // a probe may have scheduled an event
  }
  if (delay_slot) {
    attention_at_ = cpu_time_ + 1;  // settle it at the next boundary
    return false;
  }
  if (stop_requested_) {
    stop_requested_ = false;
    Halt(Stop::kRequested);
    return true;
  }
  if (stepping_ && instructions_ != step_start_) {
    Halt(Stop::kStep);
    return true;
  }
  if (cpu_time_ >= stop_time_ && !stepping_) {
    uc_emu_stop(uc_);
    return true;
  }
  if (chip_.interrupts().AnyPending()) {
    if (TakeInterrupt(address)) return true;
  } else {
    if (any_waiting_) {
      waiting_since_.fill(kNever);  // requests withdrawn before they were taken
      any_waiting_ = false;
    }
    // Events that left nothing to take: the idle loop's recorded turn may go on.
    if (events_fired_ && fast_forward_ &&
        idle_->EventsCame(cpu_time_, std::min(chip_.scheduler().NextEventTime(), stop_time_))) {
      return true;
    }
  }
  if ((mark & kMarkUnmask) != 0 && std::binary_search(unmask_addresses_.begin(), unmask_addresses_.end(), address)) {
    attention_at_ = cpu_time_ + 1;  // an interrupt it unmasks is taken right after it
  }
  return false;
}

bool Emulator::InDelaySlot(uint32_t address) const { return HasDelaySlot(CodeWord(address - 4)); }

void Emulator::Halt(Stop reason) {
  last_stop_ = reason;
  halted_ = true;
  uc_emu_stop(uc_);
}

// Passed as an argument, so that a percent sign in the text is not read as a conversion.
void Emulator::RequestReset(const char* cause) { chip_.Reset("%s", cause); }

// The processor was reset (a bus error, a software reset, a request without a handler):
// the core stops before its next instruction and powers on again in RunUntil.
void Emulator::AbandonForReset() {
  // The flag makes RunUntil() keep its hands off Unicorn's PC and power on instead. The zero makes
  // any instruction hook that still runs notice the reset.
  reset_pending_ = true;
  attention_at_ = 0;
  uc_emu_stop(uc_);
}

void Emulator::Yield() {
  std::fprintf(stderr, "emulator: the processor reached a stop time, which the emulator never sets\n");
  std::abort();
}

void Emulator::RunHandler(int vector, const pic32::InterruptBinding&) {
  std::fprintf(stderr, "emulator: the processor took the interrupt on vector %d, which the core takes itself\n",
               vector);
  std::abort();
}

// -- interrupts ----------------------------------------------------------------------

std::optional<InterruptRequest> Emulator::AcceptedRequest() {
  const std::optional<InterruptRequest> request = chip_.interrupts().Highest();
  if (!request) return std::nullopt;
  const uint32_t status = ReadUc(uc_, UC_MIPS_REG_CP0_STATUS);
  const int ipl = static_cast<int>((status >> kRiplShift) & 7u);
  const bool accepted = (status & kStatusIE) != 0 && (status & (kStatusEXL | kStatusERL)) == 0 && request->priority > ipl;
  if (accepted) return request;
  const int vector = chip_.interrupts().multi_vector() ? request->vector : 0;
  waiting_since_[vector] = std::min(waiting_since_[vector], cpu_time_);
  any_waiting_ = true;
  return std::nullopt;
}

bool Emulator::TakeInterrupt(uint32_t address) {
  const std::optional<InterruptRequest> request = AcceptedRequest();
  if (!request) return false;
  const int vector = chip_.interrupts().multi_vector() ? request->vector : 0;
  if (waiting_since_[vector] != kNever) {
    const Cycles waited = cpu_time_ - waiting_since_[vector];
    if (waited > worst_latency_) {
      worst_latency_ = waited;
      worst_latency_vector_ = vector;
    }
    waiting_since_[vector] = kNever;
  }
  chip_.interrupts().NoteTaken(*request);
  cause_ = (cause_ & ~(kRiplMask | kExcCodeMask | kCauseBD)) | (static_cast<uint32_t>(request->priority) << kRiplShift);
  epc_shadow_ = address;
  WriteUc(uc_, UC_MIPS_REG_CP0_STATUS, ReadUc(uc_, UC_MIPS_REG_CP0_STATUS) | kStatusEXL);
  WriteUc(uc_, UC_MIPS_REG_K0, address);
  WriteUc(uc_, UC_MIPS_REG_K1, VectorAddress(vector));
  WriteUc(uc_, UC_MIPS_REG_PC, kTrampoline);
  ++interrupts_taken_;
  ForgetLoop();
  if (on_interrupt_) on_interrupt_(vector, cpu_time_);
  return true;
}

uint32_t Emulator::VectorAddress(int vector) const {
  const uint32_t status = ReadUc(uc_, UC_MIPS_REG_CP0_STATUS);
  if ((status & kStatusBEV) != 0) {
    return (cause_ & kCauseIV) != 0 ? pic32::memory::kBootstrapInterrupt : pic32::memory::kBootstrapException;
  }
  const uint32_t base = ebase_ & 0xFFFFF000u;
  if ((cause_ & kCauseIV) == 0) return base + pic32::memory::kGeneralExceptionOffset;
  const uint32_t spacing = ((intctl_ >> 5) & 0x1Fu) * 0x20u;
  if (!chip_.interrupts().multi_vector() || spacing == 0) return base + pic32::memory::kInterruptVectorsOffset;
  return base + pic32::memory::kInterruptVectorsOffset + static_cast<uint32_t>(vector) * spacing;
}

// -- the SFR window ------------------------------------------------------------------

uint64_t Emulator::OnSfrRead(uc_engine*, uint64_t offset, unsigned size, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  emulator->EnterAccess(false, size, kSfrWindow.base + static_cast<uint32_t>(offset));
  emulator->SyncTime();
  const uint32_t address = Bus::kSfrBase + static_cast<uint32_t>(offset & ~uint64_t{3});
  const uint32_t value = emulator->chip_.Read(address);  // a bus error resets the processor
  if (!emulator->reset_pending_) {
    if (emulator->fast_forward_) {
      emulator->NoteQuietRead(address, value, Bus::kSfrBase + static_cast<uint32_t>(offset), size);
    }
    if (emulator->chip_.interrupts().AnyPending()) emulator->AttendAfterAccess();
  }
  if (emulator->reset_pending_) {
    emulator->LeaveAccess();
    return 0;
  }
  const unsigned shift = static_cast<unsigned>(offset & 3u) * 8;
  const uint64_t lanes = size >= 4 ? 0xFFFFFFFFull : ((1ull << (size * 8)) - 1);
  const uint64_t read = (value >> shift) & lanes;
  const uint32_t load_pc = emulator->pc_;
  if (emulator->LeaveAccess()) emulator->CutLoad(load_pc, read);
  return read;
}

void Emulator::OnSfrWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  emulator->EnterAccess(true, size, kSfrWindow.base + static_cast<uint32_t>(offset));
  emulator->SyncTime();
  emulator->ForgetLoop();
  const uint32_t address = Bus::kSfrBase + static_cast<uint32_t>(offset & ~uint64_t{3});
  uint32_t word = static_cast<uint32_t>(value);
  if (size < 4) {
    // A byte or halfword lane: the rest of the word keeps its value.
    const unsigned shift = static_cast<unsigned>(offset & 3u) * 8;
    const uint32_t lanes = ((1u << (size * 8)) - 1) << shift;
    const BusRead current = emulator->chip_.bus().Read(address);
    word = (current.value & ~lanes) | ((word << shift) & lanes);
  }
  emulator->chip_.Write(address, word);  // a bus error resets the processor
  // The write may have raised or enabled a request, or scheduled an event: the next
  // boundary is attended to. Inside a block run whole, what that would do is done
  // here, and the run is cut only if there is more to it.
  if (emulator->whole_ != nullptr && !emulator->reset_pending_) {
    emulator->SyncTime();
    emulator->Reschedule();
    if (emulator->chip_.interrupts().AnyPending()) {
      emulator->AttendAfterAccess();
    } else if (emulator->any_waiting_) {
      emulator->waiting_since_.fill(kNever);
      emulator->any_waiting_ = false;
    }
  } else {
    emulator->attention_at_ = emulator->cpu_time_;
  }
  emulator->LeaveAccess();
}

bool Emulator::OnInvalidAccess(uc_engine*, int type, uint64_t address, int size, int64_t, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  const auto at = static_cast<uint32_t>(address);
  // A fetch fails at a block's start, the block before it done; a load or store inside
  // a block run whole is put at its instruction.
  if (!fetch && emulator->whole_ != nullptr) {
    emulator->PlaceFault([&](const BlockAccess& access, uint32_t accessed) {
      return access.store == write && access.size == static_cast<unsigned>(size) && accessed == at;
    });
  }
  emulator->bad_vaddr_ = at;
  emulator->chip_.Reset("bus error: %s 0x%08X", fetch ? "instruction fetch at" : (write ? "write of" : "read of"), at);
  return false;
}

void Emulator::OnException(uc_engine*, uint32_t number, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  // Blocks that can raise an exception of their own (traps, break, syscall, overflow)
  // are stepped; inside a block run whole only a load or store at an unaligned address
  // raises one.
  if (emulator->whole_ != nullptr) {
    emulator->PlaceFault([](const BlockAccess& access, uint32_t accessed) { return accessed % access.size != 0; });
  }
  char cause[96];
  std::snprintf(cause, sizeof cause, "CPU exception %u at 0x%08X", number, emulator->pc_);
  emulator->RequestReset(cause);
}

void Emulator::PlaceFault(const std::function<bool(const BlockAccess&, uint32_t)>& made_it) {
  const Block& block = *whole_;
  whole_ = nullptr;
  for (size_t k = next_access_; k < block.accesses.size(); ++k) {
    const BlockAccess& access = block.accesses[k];
    const uint32_t address =
        access.fixed ? access.address : ReadUc(uc_, UC_MIPS_REG_0 + access.base) + static_cast<uint32_t>(access.offset);
    if (!made_it(access, address)) continue;
    pc_ = block.address + 4 * access.index;
    cpu_time_ = whole_start_ + access.index + 1;
    instructions_ = whole_instructions_ + access.index + 1;
    return;
  }
}

// -- idle fast-forward ----------------------------------------------------------------

void Emulator::NoteQuietRead(uint32_t address, uint32_t value, uint32_t load_address, unsigned size) {
  const Cycles next = std::min(chip_.scheduler().NextEventTime(), stop_time_);
  const bool was_tracing = idle_->tracing();
  const Cycles skipped = idle_->NoteQuietRead(
      {pc_, address, value, cpu_time_, chip_.scheduler().fired_events(), load_address, static_cast<uint8_t>(size),
       chip_.interrupts().AnyPending()},
      next);
  // A turn traced from here runs step by step from the next instruction.
  if (!was_tracing && idle_->tracing() && whole_ != nullptr) attention_at_ = cpu_time_;
  if (skipped == 0) return;
  cpu_time_ += skipped;
  fast_forwarded_ += skipped;
  ++fast_forward_jumps_;
  chip_.scheduler().AdvanceTo(cpu_time_);  // nothing falls due before the next event
}

bool Emulator::ReadAt(Cycles at, uint32_t address, uint32_t& value) {
  chip_.scheduler().AdvanceTo(at);  // no event falls due before it
  if (address >= kCp0PageBase) {
    const Cp0Register reg = Cp0OfPageOffset(address - kCp0PageBase);
    value = Cp0Value(reg.reg, reg.select);
  } else {
    value = chip_.Read(address);
  }
  return !reset_pending_ && !chip_.reset_requested() && !chip_.interrupts().AnyPending();
}

void Emulator::ResumeAt(const IdleLoop::ResumePoint& point, uint32_t value, Cycles at) {
  resume_to_ = point.registers;
  const uint32_t word = CodeWord(point.load_pc);
  const unsigned rt = (word >> 16) & 0x1F;
  const unsigned shift = (point.load_address & 3u) * 8;
  uint32_t loaded = point.load_size >= 4 ? value : (value >> shift) & ((1u << (point.load_size * 8)) - 1);
  if ((word >> 26) == 0x20) loaded = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(loaded)));   // lb
  if ((word >> 26) == 0x21) loaded = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(loaded)));  // lh
  resume_mask_ = point.written;
  if (rt != 0) {
    resume_to_[rt - 1] = loaded;  // $1 is the first
    resume_mask_ |= uint64_t{1} << rt;
  }
  resume_registers_ = true;
  cut_load_register_ = 0;
  link_register_ = 0;
  whole_ = nullptr;
  if (at > cpu_time_) {
    fast_forwarded_ += at - cpu_time_;
    ++fast_forward_jumps_;
  }
  cpu_time_ = at;
  pc_ = point.next_pc;
  uc_emu_stop(uc_);
}

// -- CP0 -------------------------------------------------------------------------------

uint64_t Emulator::OnCp0Read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  emulator->EnterAccess(false, size, kCp0PageBase + static_cast<uint32_t>(offset));
  const Cp0Register reg = Cp0OfPageOffset(static_cast<uint32_t>(offset));
  const bool di = reg.reg == kDiWord.reg && reg.select == kDiWord.select;
  const bool ei = reg.reg == kEiWord.reg && reg.select == kEiWord.select;
  const uint32_t value = di || ei ? emulator->ChangeStatus(di ? kStatusIE : 0, ei ? kStatusIE : 0, 0)
                                  : emulator->ReadCp0(reg.reg, reg.select);
  const uint32_t load_pc = emulator->pc_;
  if (emulator->LeaveAccess()) emulator->CutLoad(load_pc, value);
  return value;
}

void Emulator::OnCp0Write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  emulator->EnterAccess(true, size, kCp0PageBase + static_cast<uint32_t>(offset));
  const Cp0Register reg = Cp0OfPageOffset(static_cast<uint32_t>(offset));
  if (reg.reg == 12 && reg.select == 0) {
    emulator->ChangeStatus(0xFFFFFFFFu, 0, static_cast<uint32_t>(value));
  } else {
    emulator->WriteCp0(reg.reg, reg.select, static_cast<uint32_t>(value));
  }
  emulator->LeaveAccess();
}

// di, ei and mtc0 to Status: the bits of `clear` cleared, those of `set` and `value` set.
// A request the new mask lets through is taken right after the instruction. Returns
// Status as it was (what di and ei load).
uint32_t Emulator::ChangeStatus(uint32_t clear, uint32_t set, uint32_t value) {
  SyncTime();
  const uint32_t old = ReadUc(uc_, UC_MIPS_REG_CP0_STATUS);
  WriteUc(uc_, UC_MIPS_REG_CP0_STATUS, (old & ~clear) | set | value);
  if (chip_.interrupts().AnyPending()) AttendAfterAccess();
  return old;
}

uint32_t Emulator::ReadCp0(unsigned reg, unsigned select) {
  SyncTime();
  const uint32_t value = Cp0Value(reg, select);
  const uint32_t address = kCp0PageBase + (reg * 8 + select) * 4;
  if (fast_forward_) NoteQuietRead(address, value, address, 4);
  return value;
}

uint32_t Emulator::Cp0Value(unsigned reg, unsigned select) {
  uint32_t value = 0;
  switch (reg * 8 + select) {
    case 9 * 8: value = chip_.ReadCp0(pic32::host::Cp0::kCount); break;
    case 11 * 8: value = chip_.ReadCp0(pic32::host::Cp0::kCompare); break;
    case 23 * 8: value = chip_.ReadCp0(pic32::host::Cp0::kDebug); break;
    case 8 * 8: value = bad_vaddr_; break;
    case 12 * 8 + 1: value = intctl_; break;
    case 13 * 8: value = cause_; break;
    case 15 * 8: value = 0x00018700u; break;  // PRId: MIPS Technologies, M4K
    case 15 * 8 + 1: value = ebase_; break;
    case 16 * 8: value = 0x80000000u | (1u << 16) | (1u << 10) | (3u << 7) | 2u; break;  // Config
    default:
      chip_.log().Add(chip_.now(), trace::Unmodelled{Cp0Name(reg, select), {}, "read"});
      break;
  }
  return value;
}

void Emulator::WriteCp0(unsigned reg, unsigned select, uint32_t value) {
  SyncTime();
  ForgetLoop();
  switch (reg * 8 + select) {
    case 9 * 8: chip_.WriteCp0(pic32::host::Cp0::kCount, value); break;
    case 11 * 8: chip_.WriteCp0(pic32::host::Cp0::kCompare, value); break;
    case 23 * 8: chip_.WriteCp0(pic32::host::Cp0::kDebug, value); break;
    // Only the vector spacing field is kept.
    case 12 * 8 + 1: intctl_ = value & (0x1Fu << 5); break;
    // Writable are IV and the two software request bits, 8 and 9; the priority and exception
    // fields keep their values.
    case 13 * 8: cause_ = (cause_ & ~(kCauseIV | (3u << 8))) | (value & (kCauseIV | (3u << 8))); break;
    // The top two bits are fixed at binary 10 and the low twelve are dropped: 0x9D001234 becomes
    // 0x9D001000.
    case 15 * 8 + 1: ebase_ = 0x80000000u | (value & 0x3FFFF000u); break;
    default:
      chip_.log().Add(chip_.now(), trace::Unmodelled{Cp0Name(reg, select), {}, "write of " + Hex(value)});
      break;
  }
  Reschedule();
}

}  // namespace sim::emulator
