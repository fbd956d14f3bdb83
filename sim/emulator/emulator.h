// The image for the chip run on a MIPS32 release 2 core (Unicorn's 4KEm), cycle by
// cycle, against the same Chip model as host images: every SFR access goes to the
// chip's bus, the core timer and the Debug register to the chip's CP0 model.
//
// Memory is mapped as on the PIC32MX170F256B, by physical address, so that the
// KSEG0 and KSEG1 views of RAM, program flash and boot flash reach the same bytes;
// the SFR window and the CP0 page (mips_code.h) are served by callbacks.
//
// The emulator is an execution backend of the processor (sim/core/processor.h): SFR
// reads and writes go through the processor's Read and Write, the core timer and the
// Debug register through its ReadCp0 and WriteCp0, on a chip whose accesses cost no
// cycles of their own; a bus error resets the processor, which abandons the code here.
// The CPU's interrupt state (Status) stays the emulated core's, so the processor never
// takes an interrupt itself and never reaches a stop time: it never asks the emulator to
// yield or to run a handler.
//
// Time: every instruction is one SYSCLK cycle (no wait states: this family has no
// cache and no wait-state control). Each boundary that needs attention (an event due,
// the stop time, an instruction that may unmask an interrupt, a breakpoint or probe) is
// settled there: the chip's due events fire, the interrupt the chip's controller
// chooses is taken if the CPU accepts it, or the run stops. Neither an interrupt nor a
// stop falls between a branch and its delay slot.
//
// Two speeds, the same run: program flash (KSEG0, where the image runs) goes by whole
// translated blocks, counted at their start, with no hook per instruction, when
// nothing needs attention inside the block; an SFR or CP0 access inside is put at its
// instruction (block_map.h) and cycle, and when it leaves something to attend to before
// the block's end, the run stops right after it. A block that needs attention inside is
// run instead from a second mapping of the flash, 8 MB above it, where a hook before
// each instruction settles each boundary; jumps and returns there come back to the
// first (the link registers of calls made there are given their KSEG0 values), and
// the pc the image, the debugger and the probes see is always the KSEG0 one. Code
// anywhere else (boot flash, KSEG1) always runs instruction by instruction.
//
// Interrupts: Unicorn delivers none. The emulator enters one as the core does: EPC
// (through a three-instruction trampoline that moves it with mtc0, using k0 and k1,
// which interrupt code owns), Status.EXL, Cause.RIPL, then the vector address from
// EBase, IntCtl.VS and the controller's mode. The image's eret returns natively.
//
// Idle fast-forward (idle_loop.h): a loop proven to spin is skipped by whole turns up
// to the next event. The debugger's side is in emulator_debug.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/chip/chip.h"
#include "sim/emulator/block_map.h"
#include "sim/emulator/direct_ram_stores.h"
#include "sim/emulator/idle_loop.h"
#include "sim/emulator/target_image.h"

struct uc_struct;

namespace sim::emulator {

// GDB's numbering of the MIPS registers: 0-31 GPRs, then Status, lo, hi, BadVAddr,
// Cause, pc.
enum class Register : int { kStatus = 32, kLo = 33, kHi = 34, kBadVAddr = 35, kCause = 36, kPc = 37, kEpc = 38 };

class Emulator final : public ExecutionBackend, private IdleLoop::Cpu {
 public:
  // Why the last RunUntil returned before its time.
  enum class Stop : uint8_t { kTime, kBreakpoint, kStep, kRequested };

  // The image on the chip, powered on at the reset vector; null with `error` set when
  // the emulator cannot be set up.
  static std::unique_ptr<Emulator> Create(Chip& chip, const TargetImage& image, std::string& error);
  ~Emulator() override;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void RunUntil(Cycles until) override;
  int boots() const override { return boots_; }
  ExecutionStats execution_stats() const override {
    return {true, instructions_, interrupts_taken_, fast_forward_jumps_, fast_forwarded_};
  }
  void AbandonForReset() override;
  void set_fast_forward(bool on) { fast_forward_ = on; }
  // Off: every instruction stepped, as a check that running blocks whole changes nothing.
  void set_whole_blocks(bool on) { whole_blocks_ = on; }

  // -- observation ---------------------------------------------------------------------
  // What a run cost the emulator, for a run's statistics (leader-sim --stats): the
  // instructions run (and those run by whole blocks), the interrupts entered, the jumps
  // of idle fast-forward and the cycles they skipped, the idle-loop turns proven by
  // replaying a recorded one and those recorded, the runs cut right after an access and
  // the blocks sent to be stepped or back.
  struct Counts {
    uint64_t instructions = 0;
    uint64_t whole_instructions = 0;
    uint64_t interrupts = 0;
    uint64_t fast_forward_jumps = 0;
    Cycles fast_forwarded = 0;
    uint64_t turns_replayed = 0;
    uint64_t turns_recorded = 0;
    uint64_t block_cuts = 0;
    uint64_t redirects = 0;
  };
  Counts counts() const;
  const TargetImage& image() const { return image_; }
  uint64_t instructions() const { return instructions_; }
  // The instructions run by whole blocks, with no hook of their own.
  uint64_t fast_instructions() const { return fast_instructions_; }

  // Runs cut right after an SFR or CP0 access inside a block, and blocks redirected
  // to (or back from) the mapping that runs them instruction by instruction.
  uint64_t block_cuts() const { return block_cuts_; }
  // Idle-loop turns proven by replaying a recorded turn's reads, and turns recorded.
  uint64_t turns_replayed() const { return idle_->turns_replayed(); }
  uint64_t turns_recorded() const { return idle_->turns_recorded(); }
  uint64_t redirects() const { return redirects_; }
  size_t blocks_analysed() const { return blocks_.size(); }
  // The CPU's cycle count (virtual time in SYSCLK cycles).
  Cycles cycles() const { return cpu_time_; }
  Cycles fast_forwarded_cycles() const { return fast_forwarded_; }
  uint64_t interrupts_taken() const { return interrupts_taken_; }
  // TLB fills of RAM pages whose stores take Unicorn's fast path (direct_ram_stores.h).
  uint64_t ram_pages_direct() const { return direct_stores_.pages_made_direct; }
  // The longest wait, in cycles, from an enabled request being pending to its vector
  // being entered, and the vector it was.
  Cycles worst_latency() const { return worst_latency_; }
  int worst_latency_vector() const { return worst_latency_vector_; }

  // -- the debugger's and the tests' side ----------------------------------------------
  Stop last_stop() const { return last_stop_; }
  uint32_t pc() const { return pc_; }
  uint32_t ReadRegister(int number);
  void WriteRegister(int number, uint32_t value);
  // Memory as the CPU sees it at a virtual address: RAM and flash directly, the SFR
  // window through the chip's bus (reads with side effects have them). False where
  // nothing is mapped.
  bool ReadMemory(uint32_t address, uint8_t* out, uint32_t size);
  bool WriteMemory(uint32_t address, const uint8_t* data, uint32_t size);
  void SetBreakpoint(uint32_t address);
  void ClearBreakpoint(uint32_t address);
  // The next RunUntil stops after one instruction (or a branch and its delay slot).
  void RequestStep() { step_requested_ = true; }
  // Stops the run at the next instruction boundary (from a signal handler too).
  void RequestStop() { stop_requested_ = true; }

  // Called before the instruction at `address` runs, each time, with the cycle count at
  // that boundary; a probe may raise interrupts, which are then taken right there.
  using Probe = std::function<void(uint32_t address, Cycles now)>;
  void SetProbe(uint32_t address, Probe probe);
  void ClearProbes();
  // Called at every interrupt entry with the vector and the cycle count.
  void set_on_interrupt(std::function<void(int vector, Cycles now)> hook) { on_interrupt_ = std::move(hook); }

 private:
  Emulator(Chip& chip, const TargetImage& image);
  bool SetUp(std::string& error);
  void PowerOn();

  // Hooks (static trampolines into these).
  static void OnInstruction(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void OnBlock(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static uint64_t OnSfrRead(uc_struct* uc, uint64_t offset, unsigned size, void* self);
  static void OnSfrWrite(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* self);
  static uint64_t OnCp0Read(uc_struct* uc, uint64_t offset, unsigned size, void* self);
  static void OnCp0Write(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* self);
  static bool OnInvalidAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);
  static void OnException(uc_struct* uc, uint32_t number, void* self);

  // The work at an instruction boundary that needs attention; true when the instruction
  // at `address` must not run now (an interrupt was entered, or the run stops).
  bool Attend(uint32_t address);
  // Blocks at full speed: whether the block can run so now; the access of a block
  // running so put at its instruction (pc_, cpu_time_ and instructions_ then as at that
  // instruction); and after the access, the block's accounts again, cutting the run
  // right after the instruction when something needs attention before the block ends.
  bool RunsWhole(const Block& block) const;
  [[gnu::noinline]] void EnterBlock(uint32_t start, uint32_t count);  // all but the common case
  void EnterAccess(bool store, unsigned size, uint32_t physical);
  bool LeaveAccess();  // true: cut
  void CutLoad(uint32_t load_pc, uint64_t value);
  void Redirect(uint32_t to);
  Block& FindBlock(uint32_t address, uint32_t count);
  void MarkBlock(Block& block) const;
  void MarksChanged();  // a breakpoint or probe set or cleared
  bool EndsInRegisterJump(const Block& block) const;
  // A bus error or CPU exception inside a block run whole: pc_ and the time put at the
  // first access still to come that `made_it` (given its address now) says caused it.
  void PlaceFault(const std::function<bool(const BlockAccess&, uint32_t)>& made_it);
  uint32_t CodeWord(uint32_t address) const;
  void SyncTime();
  void Reschedule();
  bool InDelaySlot(uint32_t address) const;
  bool TakeInterrupt(uint32_t address);
  // The controller's request if the CPU accepts it now; else it is noted waiting.
  std::optional<InterruptRequest> AcceptedRequest();
  void AttendAfterAccess();
  uint32_t VectorAddress(int vector) const;
  void Halt(Stop reason);
  void RequestReset(const char* cause);
  // The processor's side of the seam that the emulator never reaches (see the top).
  void Yield() override;
  void RunHandler(int vector, const pic32::InterruptBinding& binding) override;
  uint32_t ReadCp0(unsigned reg, unsigned select);
  void WriteCp0(unsigned reg, unsigned select, uint32_t value);

  // Idle fast-forward (idle_loop.h): a read that changed nothing (of `size` bytes at
  // `load_address`), and the interruptions.
  void NoteQuietRead(uint32_t address, uint32_t value, uint32_t load_address, unsigned size);
  bool ReadAt(Cycles at, uint32_t address, uint32_t& value) override;
  void ResumeAt(const IdleLoop::ResumePoint& point, uint32_t value, Cycles at) override;
  bool Watched() const override { return !breakpoints_.empty() || !probes_.empty(); }
  uint32_t Cp0Value(unsigned reg, unsigned select);
  uint32_t ChangeStatus(uint32_t clear, uint32_t set, uint32_t value);
  void ForgetLoop() { idle_->Forget(); }
  void BreakLoop() { idle_->Break(); }

  Chip& chip_;
  const TargetImage& image_;
  uc_struct* uc_ = nullptr;
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> program_flash_;
  std::vector<uint8_t> boot_flash_;
  std::vector<uint8_t> trampoline_;
  BlockMap blocks_;
  DirectStoreWindow direct_stores_{kRam.base, kRam.size};

  // CPU time: the cycle at the boundary before the current instruction (after it, once
  // the instruction runs). The chip's scheduler follows it at every access and boundary
  // that needs attention.
  Cycles cpu_time_ = 0;
  Cycles attention_at_ = 0;
  Cycles stop_time_ = 0;
  uint32_t pc_ = 0;  // of the instruction running, or where the run resumes
  uint64_t instructions_ = 0;
  uint64_t events_seen_ = 0;

  // The block running at full speed: its start, first cycle, the access being placed
  // (its instruction, and the candidates of the block still to come) and whether the
  // access leaves attention needed right after it.
  const Block* whole_ = nullptr;
  Cycles whole_start_ = 0;
  uint64_t whole_instructions_ = 0;
  const Block* last_block_ = nullptr;  // the block entered last, and from which mapping
  bool last_block_stepped_ = false;
  int access_index_ = -1;
  size_t next_access_ = 0;
  bool attend_after_ = false;
  uint64_t fast_instructions_ = 0;
  uint64_t block_cuts_ = 0;
  uint64_t redirects_ = 0;
  // Stepping from the second mapping: where the last redirect went (a jump there from
  // the image itself is a bus error), and the link register of a call just made there.
  uint32_t stepped_entry_ = 0;
  int link_register_ = 0;
  uint32_t link_value_ = 0;
  int cut_load_register_ = 0;  // of a load cut, written once the run is back
  uint32_t cut_load_value_ = 0;
  // The registers of a point of a recorded turn the CPU was put at, written once the run
  // is back; and whether the boundary attended to fired events.
  bool resume_registers_ = false;
  IdleLoop::Registers resume_to_{};
  uint64_t resume_mask_ = 0;
  bool attending_ = false;
  bool events_fired_ = false;
  bool fast_forward_ = true;
  bool whole_blocks_ = true;
  Cycles fast_forwarded_ = 0;
  uint64_t fast_forward_jumps_ = 0;
  int boots_ = 0;

  // Instructions that need attention before they run (a byte per word of code, by
  // address bits 17:2: aliases only cost an extra look).
  static constexpr uint32_t kMarkSlots = 1u << 16;
  std::vector<uint8_t> marks_ = std::vector<uint8_t>(kMarkSlots, 0);
  static constexpr uint8_t kMarkUnmask = 1, kMarkBreakpoint = 2, kMarkProbe = 4;
  static uint32_t MarkSlot(uint32_t address) { return (address >> 2) & (kMarkSlots - 1); }
  std::vector<uint32_t> unmask_addresses_;
  std::vector<bool> links_ = std::vector<bool>(kMarkSlots, false);  // calls, by the same slots
  std::vector<uint32_t> breakpoints_;
  std::vector<std::pair<uint32_t, Probe>> probes_;
  std::function<void(int, Cycles)> on_interrupt_;

  // Stopping.
  Stop last_stop_ = Stop::kTime;
  bool halted_ = false;
  bool step_requested_ = false;
  bool stepping_ = false;
  uint64_t step_start_ = 0;
  volatile bool stop_requested_ = false;
  bool reset_pending_ = false;
  bool resume_past_breakpoint_ = false;

  // CP0 registers the CPU model cannot serve through Unicorn.
  uint32_t cause_ = 0;
  uint32_t intctl_ = 0;
  uint32_t ebase_ = 0x80000000u;
  uint32_t bad_vaddr_ = 0;
  uint32_t epc_shadow_ = 0;  // EPC as the last interrupt entry set it

  // Interrupt statistics.
  uint64_t interrupts_taken_ = 0;
  std::array<Cycles, pic32::kVectorCount> waiting_since_{};
  bool any_waiting_ = false;
  Cycles worst_latency_ = 0;
  int worst_latency_vector_ = -1;

  std::unique_ptr<IdleLoop> idle_;
};

}  // namespace sim::emulator
