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

constexpr uint32_t kResetVector = 0xBFC00000u;
constexpr uint64_t kNeverReached = 0xFFFFFFFFu;  // an `until` for uc_emu_start that no pc equals
// Status after a reset: BEV and ERL set, interrupts off.
constexpr uint32_t kStatusReset = (1u << 22) | (1u << 2);
constexpr uint32_t kStatusIE = 1u << 0, kStatusEXL = 1u << 1, kStatusERL = 1u << 2, kStatusBEV = 1u << 22;
constexpr uint32_t kCauseIV = 1u << 23, kCauseBD = 1u << 31;
constexpr uint32_t kRiplShift = 10, kRiplMask = 0x3Fu << kRiplShift;
constexpr uint32_t kExcCodeMask = 0x1Fu << 2;

// The trampoline page, beyond the 3 KB of boot flash: EPC from k0, then to the vector
// in k1 (both belong to interrupt code, which never expects them kept).
constexpr uint32_t kTrampolinePhysical = 0x1FC01000u;
constexpr uint32_t kTrampoline = 0xBFC01000u;
constexpr std::array<uint32_t, 3> kTrampolineCode = {
    0x409A7000u,  // mtc0 $k0, $14, 0
    0x03600008u,  // jr   $k1
    0x000000C0u,  // ehb (in the delay slot)
};

// Instructions after which an interrupt may have become acceptable: ei, mtc0 to Status,
// eret (the hardware takes it at the next boundary).
bool Unmasks(uint32_t word) {
  if ((word & 0xFFE0FFFFu) == 0x41606020u) return true;  // ei rt
  if (word == 0x42000018u) return true;                  // eret
  const std::optional<Cp0Move> move = DecodeCp0Move(word);
  return move && move->to_cp0 && move->reg == 12 && move->select == 0;
}

constexpr std::array<int, 34> kStateRegisters = {
    UC_MIPS_REG_1,  UC_MIPS_REG_2,  UC_MIPS_REG_3,  UC_MIPS_REG_4,  UC_MIPS_REG_5,  UC_MIPS_REG_6,  UC_MIPS_REG_7,
    UC_MIPS_REG_8,  UC_MIPS_REG_9,  UC_MIPS_REG_10, UC_MIPS_REG_11, UC_MIPS_REG_12, UC_MIPS_REG_13, UC_MIPS_REG_14,
    UC_MIPS_REG_15, UC_MIPS_REG_16, UC_MIPS_REG_17, UC_MIPS_REG_18, UC_MIPS_REG_19, UC_MIPS_REG_20, UC_MIPS_REG_21,
    UC_MIPS_REG_22, UC_MIPS_REG_23, UC_MIPS_REG_24, UC_MIPS_REG_25, UC_MIPS_REG_26, UC_MIPS_REG_27, UC_MIPS_REG_28,
    UC_MIPS_REG_29, UC_MIPS_REG_30, UC_MIPS_REG_31, UC_MIPS_REG_HI, UC_MIPS_REG_LO, UC_MIPS_REG_CP0_STATUS,
};
constexpr size_t kSpSlot = 28;  // $29 in kStateRegisters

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

uint64_t Mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash;
}

}  // namespace

Emulator::Emulator(Chip& chip, const TargetImage& image)
    : chip_(chip),
      image_(image),
      ram_(kRam.size, 0),
      program_flash_(image.program_flash()),
      boot_flash_(0x1000, 0xFF),
      trampoline_(0x1000, 0) {
  std::memcpy(boot_flash_.data(), image.boot_flash().data(), image.boot_flash().size());
  std::memcpy(trampoline_.data(), kTrampolineCode.data(), sizeof kTrampolineCode);
}

std::unique_ptr<Emulator> Emulator::Create(Chip& chip, const TargetImage& image, std::string& error) {
  std::unique_ptr<Emulator> emulator(new Emulator(chip, image));
  if (!emulator->SetUp(error)) return nullptr;
  chip.set_execution_backend(emulator.get());
  emulator->PowerOn();
  return emulator;
}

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
      !check(uc_mem_map_ptr(uc_, kBootFlash.base, 0x1000, kCode, boot_flash_.data()), "map boot flash") ||
      !check(uc_mem_map_ptr(uc_, kTrampolinePhysical, 0x1000, kCode, trampoline_.data()), "map the trampoline") ||
      !check(uc_mmio_map(uc_, kSfrWindow.base, kSfrWindow.size, OnSfrRead, this, OnSfrWrite, this), "map SFRs") ||
      !check(uc_mmio_map(uc_, kCp0PageBase, kCp0PageSize, OnCp0Read, this, OnCp0Write, this), "map the CP0 page")) {
    return false;
  }
  uc_hook hook;
  if (!check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), this, 1, 0),
             "instruction hook") ||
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
      if (!Unmasks(word)) continue;
      marks_[MarkSlot(virtual_base + offset)] |= kMarkUnmask;
      unmask_addresses_.push_back(virtual_base + offset);
    }
  };
  mark_code(program_flash_, 0x9D000000u);
  mark_code(boot_flash_, 0xBFC00000u);
  std::sort(unmask_addresses_.begin(), unmask_addresses_.end());
  return true;
}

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
    // Unicorn stops on reaching `until` before running it: 0 there would make a jump to
    // address 0 (a null function pointer) stop at once, every time, with no time passing.
    // No MIPS32 instruction starts at an odd address.
    const uc_err result = uc_emu_start(uc_, pc_, kNeverReached, 0, 0);
    if (!reset_pending_) pc_ = ReadUc(uc_, UC_MIPS_REG_PC);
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
    ForgetLoop();
    attention_at_ = cpu_time_;  // an event may have raised a request
  }
}

void Emulator::Reschedule() {
  attention_at_ = std::min(chip_.scheduler().NextEventTime(), stop_time_);
  if (stepping_ || stop_requested_ || reset_pending_ || chip_.reset_requested()) attention_at_ = cpu_time_;
}

void Emulator::OnInstruction(uc_engine*, uint64_t address, uint32_t, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  const uint32_t pc = static_cast<uint32_t>(address);
  emulator->pc_ = pc;
  if (emulator->cpu_time_ >= emulator->attention_at_ || emulator->marks_[MarkSlot(pc)] != 0) [[unlikely]] {
    if (emulator->Attend(pc)) return;
  }
  ++emulator->cpu_time_;
  ++emulator->instructions_;
}

bool Emulator::Attend(uint32_t address) {
  SyncTime();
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
  } else if (any_waiting_) {
    waiting_since_.fill(kNever);  // requests withdrawn before they were taken
    any_waiting_ = false;
  }
  if ((mark & kMarkUnmask) != 0 && std::binary_search(unmask_addresses_.begin(), unmask_addresses_.end(), address)) {
    attention_at_ = cpu_time_ + 1;  // an interrupt it unmasks is taken right after it
  }
  return false;
}

bool Emulator::InDelaySlot(uint32_t address) const {
  uint32_t word = 0;
  const uint32_t physical = Physical(address - 4);
  if (physical - kProgramFlash.base < kProgramFlash.size) {
    std::memcpy(&word, &program_flash_[physical - kProgramFlash.base], 4);
  } else if (physical - kBootFlash.base < 0x1000u) {
    std::memcpy(&word, &boot_flash_[physical - kBootFlash.base], 4);
  } else {
    return false;
  }
  return HasDelaySlot(word);
}

void Emulator::Halt(Stop reason) {
  last_stop_ = reason;
  halted_ = true;
  uc_emu_stop(uc_);
}

void Emulator::RequestReset(const char* cause) { chip_.Reset("%s", cause); }

// The processor was reset (a bus error, a software reset, a request without a handler):
// the core stops before its next instruction and powers on again in RunUntil.
void Emulator::AbandonForReset() {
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

bool Emulator::TakeInterrupt(uint32_t address) {
  const std::optional<InterruptRequest> request = chip_.interrupts().Highest();
  if (!request) return false;
  const int vector = chip_.interrupts().multi_vector() ? request->vector : 0;
  const uint32_t status = ReadUc(uc_, UC_MIPS_REG_CP0_STATUS);
  const int ipl = static_cast<int>((status >> kRiplShift) & 7u);
  const bool accepted = (status & kStatusIE) != 0 && (status & (kStatusEXL | kStatusERL)) == 0 && request->priority > ipl;
  if (!accepted) {
    waiting_since_[vector] = std::min(waiting_since_[vector], cpu_time_);
    any_waiting_ = true;
    return false;
  }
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
  WriteUc(uc_, UC_MIPS_REG_CP0_STATUS, status | kStatusEXL);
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
  if ((status & kStatusBEV) != 0) return (cause_ & kCauseIV) != 0 ? 0xBFC00400u : 0xBFC00380u;
  const uint32_t base = ebase_ & 0xFFFFF000u;
  if ((cause_ & kCauseIV) == 0) return base + 0x180;
  const uint32_t spacing = ((intctl_ >> 5) & 0x1Fu) * 0x20u;
  if (!chip_.interrupts().multi_vector() || spacing == 0) return base + 0x200;
  return base + 0x200 + static_cast<uint32_t>(vector) * spacing;
}

// -- the SFR window ------------------------------------------------------------------

uint64_t Emulator::OnSfrRead(uc_engine*, uint64_t offset, unsigned size, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  emulator->SyncTime();
  const uint32_t address = Bus::kSfrBase + static_cast<uint32_t>(offset & ~uint64_t{3});
  const uint32_t value = emulator->chip_.Read(address);  // a bus error resets the processor
  if (emulator->reset_pending_) return 0;
  if (emulator->fast_forward_) emulator->NoteQuietRead(address, value);
  if (emulator->chip_.interrupts().AnyPending()) emulator->attention_at_ = emulator->cpu_time_;
  const unsigned shift = static_cast<unsigned>(offset & 3u) * 8;
  const uint64_t lanes = size >= 4 ? 0xFFFFFFFFull : ((1ull << (size * 8)) - 1);
  return (value >> shift) & lanes;
}

void Emulator::OnSfrWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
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
  emulator->attention_at_ = emulator->cpu_time_;  // the write may have raised or enabled a request
}

bool Emulator::OnInvalidAccess(uc_engine*, int type, uint64_t address, int, int64_t, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  emulator->bad_vaddr_ = static_cast<uint32_t>(address);
  emulator->chip_.Reset("bus error: %s 0x%08X", fetch ? "instruction fetch at" : (write ? "write of" : "read of"),
                        static_cast<uint32_t>(address));
  return false;
}

void Emulator::OnException(uc_engine*, uint32_t number, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  char cause[96];
  std::snprintf(cause, sizeof cause, "CPU exception %u at 0x%08X", number, ReadUc(emulator->uc_, UC_MIPS_REG_PC));
  emulator->RequestReset(cause);
}

// -- CP0 -------------------------------------------------------------------------------

uint64_t Emulator::OnCp0Read(uc_engine*, uint64_t offset, unsigned, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  const Cp0Register reg = Cp0OfPageOffset(static_cast<uint32_t>(offset));
  return emulator->ReadCp0(reg.reg, reg.select);
}

void Emulator::OnCp0Write(uc_engine*, uint64_t offset, unsigned, uint64_t value, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  const Cp0Register reg = Cp0OfPageOffset(static_cast<uint32_t>(offset));
  emulator->WriteCp0(reg.reg, reg.select, static_cast<uint32_t>(value));
}

uint32_t Emulator::ReadCp0(unsigned reg, unsigned select) {
  SyncTime();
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
  if (fast_forward_) NoteQuietRead(kCp0PageBase + (reg * 8 + select) * 4, value);
  return value;
}

void Emulator::WriteCp0(unsigned reg, unsigned select, uint32_t value) {
  SyncTime();
  ForgetLoop();
  switch (reg * 8 + select) {
    case 9 * 8: chip_.WriteCp0(pic32::host::Cp0::kCount, value); break;
    case 11 * 8: chip_.WriteCp0(pic32::host::Cp0::kCompare, value); break;
    case 23 * 8: chip_.WriteCp0(pic32::host::Cp0::kDebug, value); break;
    case 12 * 8 + 1: intctl_ = value & (0x1Fu << 5); break;
    case 13 * 8: cause_ = (cause_ & ~(kCauseIV | (3u << 8))) | (value & (kCauseIV | (3u << 8))); break;
    case 15 * 8 + 1: ebase_ = 0x80000000u | (value & 0x3FFFF000u); break;
    default:
      chip_.log().Add(chip_.now(), trace::Unmodelled{Cp0Name(reg, select), {}, "write of " + Hex(value)});
      break;
  }
  Reschedule();
}

// -- idle fast-forward -----------------------------------------------------------------

void Emulator::NoteQuietRead(uint32_t address, uint32_t value) {
  constexpr int kMaxTurnReads = 64;  // an anchor not met again within this is no loop's
  const bool at_known = known_.valid && pc_ == known_.pc && address == known_.address && value == known_.value;
  if (at_known && (!anchor_valid_ || anchor_.pc != known_.pc || anchor_.address != known_.address)) {
    // The loop proven a spin before, back at its anchor (an interrupt handler may have
    // changed its data): one turn that ends in the state it started from, with the
    // reads of the proven turn at the same cycles, proves it again.
    SetAnchor(address, value);
    resuming_known_ = true;
    return;
  }
  if (!anchor_valid_) {
    // After an interruption, give the known loop a turn's worth of reads to come round.
    if (known_.valid && ++reads_waiting_ <= kMaxTurnReads) return;
    SetAnchor(address, value);
    return;
  }
  ++anchor_reads_;
  turn_hash_ = Mix(Mix(Mix(turn_hash_, address), value), cpu_time_ - anchor_time_);
  if (pc_ != anchor_.pc || address != anchor_.address || value != anchor_.value) {
    if (anchor_reads_ > kMaxTurnReads) SetAnchor(address, value);
    return;
  }
  if (chip_.scheduler().fired_events() != anchor_events_ || !SameStateAsAnchor()) {
    SetAnchor(address, value);
    return;
  }
  const Cycles turn = cpu_time_ - anchor_time_;
  const bool same_turn = (anchor_turns_ > 0 && turn == last_turn_ && turn_hash_ == last_turn_hash_) ||
                         (resuming_known_ && anchor_turns_ == 0 && known_.Knows(turn, turn_hash_));
  resuming_known_ = false;
  last_turn_ = turn;
  last_turn_hash_ = turn_hash_;
  ++anchor_turns_;
  anchor_time_ = cpu_time_;
  anchor_reads_ = 0;
  turn_hash_ = 0;
  if (same_turn) {
    if (!known_.valid || known_.pc != anchor_.pc || known_.address != anchor_.address ||
        known_.value != anchor_.value) {
      static_cast<LoopPoint&>(known_) = anchor_;
      known_.valid = true;
      known_.turns.fill({});
      known_.next_turn = 0;
    }
    if (!known_.Knows(turn, last_turn_hash_)) {
      known_.turns[known_.next_turn] = {turn, last_turn_hash_};
      known_.next_turn = (known_.next_turn + 1) % KnownLoop::kTurns;
    }
    SkipTurns(turn);
    anchor_time_ = cpu_time_;
  }
}

void Emulator::SetAnchor(uint32_t address, uint32_t value) {
  anchor_valid_ = true;
  resuming_known_ = false;
  reads_waiting_ = 0;
  anchor_.pc = pc_;
  anchor_.address = address;
  anchor_.value = value;
  anchor_time_ = cpu_time_;
  anchor_events_ = chip_.scheduler().fired_events();
  anchor_reads_ = 0;
  anchor_turns_ = 0;
  turn_hash_ = 0;
  SnapshotState(anchor_.registers, anchor_.memory);
}

void Emulator::SnapshotState(std::vector<uint32_t>& registers, std::vector<uint8_t>& memory) {
  registers.resize(kStateRegisters.size());
  std::array<void*, kStateRegisters.size()> pointers;
  for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &registers[i];
  std::array<int, kStateRegisters.size()> regs = kStateRegisters;
  uc_reg_read_batch(uc_, regs.data(), pointers.data(), static_cast<int>(regs.size()));
  // The static data and the live stack, from the stack pointer up.
  memory.clear();
  const uint32_t data = Physical(image_.data_start()), bss_end = Physical(image_.bss_end());
  if (data < bss_end && bss_end <= kRam.size) memory.insert(memory.end(), &ram_[data], &ram_[0] + bss_end);
  const uint32_t sp = Physical(registers[kSpSlot]), top = Physical(image_.stack_top());
  if (sp < top && top <= kRam.size) memory.insert(memory.end(), &ram_[sp], &ram_[0] + top);
}

bool Emulator::SameStateAsAnchor() {
  SnapshotState(scratch_registers_, scratch_memory_);
  return scratch_registers_ == anchor_.registers && scratch_memory_ == anchor_.memory;
}

void Emulator::SkipTurns(Cycles turn) {
  const Cycles next = std::min(chip_.scheduler().NextEventTime(), stop_time_);
  if (turn == 0 || next == kNever || next <= cpu_time_ + turn) return;
  const Cycles skipped = (next - 1 - cpu_time_) / turn * turn;
  cpu_time_ += skipped;
  fast_forwarded_ += skipped;
  chip_.scheduler().AdvanceTo(cpu_time_);  // nothing falls due before `next`
}

// -- the debugger's side -----------------------------------------------------------------

uint32_t Emulator::ReadRegister(int number) {
  if (number >= 0 && number < 32) return number == 0 ? 0 : ReadUc(uc_, UC_MIPS_REG_0 + number);
  switch (static_cast<Register>(number)) {
    case Register::kStatus: return ReadUc(uc_, UC_MIPS_REG_CP0_STATUS);
    case Register::kLo: return ReadUc(uc_, UC_MIPS_REG_LO);
    case Register::kHi: return ReadUc(uc_, UC_MIPS_REG_HI);
    case Register::kBadVAddr: return bad_vaddr_;
    case Register::kCause: return cause_;
    case Register::kPc: return pc_;
    case Register::kEpc: return epc_shadow_;
  }
  return 0;
}

void Emulator::WriteRegister(int number, uint32_t value) {
  if (number > 0 && number < 32) {
    WriteUc(uc_, UC_MIPS_REG_0 + number, value);
    return;
  }
  switch (static_cast<Register>(number)) {
    case Register::kStatus: WriteUc(uc_, UC_MIPS_REG_CP0_STATUS, value); break;
    case Register::kLo: WriteUc(uc_, UC_MIPS_REG_LO, value); break;
    case Register::kHi: WriteUc(uc_, UC_MIPS_REG_HI, value); break;
    case Register::kPc: pc_ = value; break;
    default: break;
  }
  BreakLoop();
}

bool Emulator::ReadMemory(uint32_t address, uint8_t* out, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t at = address + i;
    const uint32_t physical = Physical(at);
    if (physical - kSfrWindow.base < kSfrWindow.size) {
      const BusRead word = chip_.bus().Read(Bus::kSfrBase + ((physical - kSfrWindow.base) & ~3u));
      if (word.status != BusStatus::kOk) return false;
      out[i] = static_cast<uint8_t>(word.value >> ((at & 3u) * 8));
    } else if (uc_mem_read(uc_, physical, &out[i], 1) != UC_ERR_OK) {
      return false;
    }
  }
  return true;
}

bool Emulator::WriteMemory(uint32_t address, const uint8_t* data, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t physical = Physical(address + i);
    if (physical - kRam.base < kRam.size) {
      ram_[physical - kRam.base] = data[i];
    } else {
      return false;  // flash and SFRs are not the debugger's to write byte by byte
    }
  }
  BreakLoop();
  return true;
}

void Emulator::SetBreakpoint(uint32_t address) {
  if (std::find(breakpoints_.begin(), breakpoints_.end(), address) == breakpoints_.end()) breakpoints_.push_back(address);
  marks_[MarkSlot(address)] |= kMarkBreakpoint;
}

void Emulator::ClearBreakpoint(uint32_t address) {
  breakpoints_.erase(std::remove(breakpoints_.begin(), breakpoints_.end(), address), breakpoints_.end());
  const bool others = std::any_of(breakpoints_.begin(), breakpoints_.end(),
                                  [address](uint32_t at) { return MarkSlot(at) == MarkSlot(address); });
  if (!others) marks_[MarkSlot(address)] &= static_cast<uint8_t>(~kMarkBreakpoint);
}

void Emulator::SetProbe(uint32_t address, Probe probe) {
  probes_.emplace_back(address, std::move(probe));
  marks_[MarkSlot(address)] |= kMarkProbe;
}

void Emulator::ClearProbes() {
  for (const auto& [address, probe] : probes_) marks_[MarkSlot(address)] &= static_cast<uint8_t>(~kMarkProbe);
  probes_.clear();
}

}  // namespace sim::emulator
