// The processor of the PIC32MX170F256B as the firmware's code sees it: the CPU's
// interrupt state, the core timer, the bus, the interrupt controller, virtual time, the
// trace and the register trace. The peripheral models sit on its bus (sim/chip/chip.h
// puts them there); the code runs in an execution backend (below).
//
// Each access of the firmware costs a fixed number of SYSCLK cycles. Before an access
// the processor advances time by its cost, fires what fell due, and takes the pending
// interrupt of highest priority above the current level: the backend runs the handler
// bound to its vector to its return (the same happens when the firmware enables or
// restores interrupts). When the firmware spins, idle fast-forward skips whole turns of its loop
// up to the next scheduled event, which gives the same accesses at the same times as a
// step-by-step run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pic32/host_bus.h"
#include "pic32/image.h"
#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/idle_detector.h"
#include "sim/core/interrupt_controller.h"
#include "sim/core/scheduler.h"
#include "sim/core/trace_log.h"

namespace sim {

// What runs the firmware's code: the host runner (a host image's functions on a fiber)
// or the emulator (sim/emulator: the target image on an emulated MIPS core). The board
// drives either through RunUntil. The code's accesses reach the processor through
// pic32::host::Bus (Read, Write, the CPU operations); the processor asks the backend to
// yield, to take an interrupt and to give up the code at a reset.
//
// The emulator runs the CPU itself: it keeps the CPU's interrupt state (CP0 Status) and
// takes interrupts at instruction boundaries, and stops there at the end of a run, so
// the processor's own interrupt state stays off and its stop time is never reached: it
// never asks the emulator to yield or to run a handler.
// What a backend counts of its own work, for a run's statistics (leader-sim --stats).
struct ExecutionStats {
  bool counts_instructions = false;  // a backend that runs the instructions itself
  uint64_t instructions = 0;
  uint64_t interrupts = 0;  // entered by the backend itself (the emulator)
  uint64_t fast_forward_jumps = 0;  // its own fast-forward (the processor's are in ProcessorStats)
  Cycles fast_forwarded = 0;
};

class ExecutionBackend {
 public:
  virtual ~ExecutionBackend() = default;

  // -- the board's side --------------------------------------------------------------
  // Runs the firmware until virtual time `until` (or just past it).
  virtual void RunUntil(Cycles until) = 0;
  // Power-ons and processor resets so far, the first power-on included.
  virtual int boots() const = 0;

  // -- the processor's side ----------------------------------------------------------
  // Back to whoever runs the simulation; returns when the firmware is resumed.
  virtual void Yield() = 0;
  // Gives the firmware up: the processor has been reset. The host runner never returns
  // (the fiber is dropped); the emulator returns and stops before the next instruction.
  virtual void AbandonForReset() = 0;
  // Runs the handler bound to `vector` to its return. The processor has entered the
  // interrupt (its level raised, the entry's cycles counted) and leaves it afterwards.
  virtual void RunHandler(int vector, const pic32::InterruptBinding& binding) = 0;

  // -- statistics ----------------------------------------------------------------------
  virtual ExecutionStats execution_stats() const { return {}; }
};

// What the processor counted over a run.
struct ProcessorStats {
  uint64_t reads = 0;           // of registers and memory through the bus
  uint64_t writes = 0;
  uint64_t cpu_operations = 0;  // interrupt masking, CP0 accesses, no-ops
  uint64_t interrupts = 0;      // handlers entered
  uint64_t spins_detected = 0;  // idle loops proven (new, or known again after an interruption)
  uint64_t fast_forward_jumps = 0;
  Cycles fast_forwarded = 0;
};

enum class AccessKind : uint8_t { kRead, kWrite, kInterruptEnter, kInterruptExit };

// One entry of the register trace. `level` is 0 for the main context, else the
// priority level of the handler that made the access.
struct RegisterAccess {
  Cycles time;
  uint8_t level;
  AccessKind kind;
  uint32_t address;  // the vector number for interrupt entries and exits
  uint32_t value;
  const char* name;
};

struct AccessCosts {
  Cycles bus_access = 4;
  Cycles cpu_operation = 2;
  Cycles nop = 1;
  Cycles interrupt_entry = 24;
  Cycles interrupt_exit = 16;
};

class Processor : public pic32::host::Bus {
 public:
  static constexpr uint32_t kDebugCountDM = 1u << 25;
  static constexpr uint32_t kDebugResetValue = kDebugCountDM;

  explicit Processor(const ClockTree& clocks, AccessCosts costs = {});
  virtual ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  const ClockTree& clocks() const { return clocks_; }
  Scheduler& scheduler() { return scheduler_; }
  sim::Bus& bus() { return bus_; }
  InterruptController& interrupts() { return interrupts_; }
  TraceLog& log() { return log_; }
  Cycles now() const { return scheduler_.now(); }

  // -- the firmware's side -----------------------------------------------------------
  uint32_t Read(uint32_t address) override;
  void Write(uint32_t address, uint32_t value) override;
  uint32_t DisableInterrupts() override;
  void RestoreInterrupts(uint32_t status) override;
  void EnableInterrupts() override;
  uint32_t ReadCp0(pic32::host::Cp0 reg) override;
  void WriteCp0(pic32::host::Cp0 reg, uint32_t value) override;
  void Nop() override;

  // -- the runner's side -------------------------------------------------------------
  void BindVectors(std::span<const pic32::InterruptBinding> bindings);
  // Without a backend (a test calling firmware code directly) handlers are called here.
  void set_execution_backend(ExecutionBackend* backend) { host_ = backend; }
  // The firmware yields at its first access at or after this time.
  void set_stop_time(Cycles when) { stop_time_ = when; }
  Cycles stop_time() const { return stop_time_; }
  void set_fast_forward(bool on) { fast_forward_ = on; }
  Cycles fast_forwarded_cycles() const { return fast_forwarded_; }
  uint64_t accesses() const { return accesses_; }
  ProcessorStats stats() const {
    ProcessorStats s = stats_;
    s.cpu_operations = accesses_ - s.reads - s.writes;
    s.fast_forwarded = fast_forwarded_;
    return s;
  }

  // A processor reset: recorded in the log; the execution backend abandons the firmware.
  // Without a backend (a test calling firmware code directly) the reset is only
  // recorded and reset_requested() turns true.
  // The cause is printf-formatted into the chip's own buffer: nothing on the abandoned
  // stack may own memory.
  [[gnu::format(printf, 2, 3)]] void Reset(const char* cause_format, ...);
  bool reset_requested() const { return reset_requested_; }
  // Puts the processor and what sits on its bus in their reset state; time goes on.
  void ResetHardware();
  // What the bus's devices do at a hardware reset, after the registers went back to
  // their reset values.
  void set_bus_reset(std::function<void()> reset) { bus_reset_ = std::move(reset); }

  // Interrupt state of the CPU.
  bool interrupts_enabled() const { return interrupts_enabled_; }
  int priority_level() const { return ipl_; }

  // -- register trace ------------------------------------------------------------------
  void set_register_trace(bool on) { register_trace_on_ = on; }
  // Hands each entry to `sink` as it happens instead of keeping it (a long run's log);
  // an empty sink stops the trace.
  using RegisterSink = std::function<void(const RegisterAccess&)>;
  void set_register_sink(RegisterSink sink) {
    register_sink_ = std::move(sink);
    register_trace_on_ = static_cast<bool>(register_sink_);
  }
  const std::vector<RegisterAccess>& register_trace() const { return register_trace_; }
  void ClearRegisterTrace() { register_trace_.clear(); }

 private:
  void BeginAccess(Cycles cost);
  [[gnu::noinline]] void BeginAccessSlowly(Cycles cost);
  // Whether events fired since last asked and the idle loop learns anew.
  bool NoteFiredEvents();
  bool PredictSpinValues(uint32_t* values) const;
  void TakeInterrupts();
  void Enter(const InterruptRequest& request);
  void Quiet(const QuietAccess& access, Cycles cost);
  [[gnu::noinline]] void SkipTurns();
  void Skip(Cycles turn);
  void Trace(AccessKind kind, uint32_t address, uint32_t value);
  uint32_t Count() const;
  void ScheduleCoreTimerMatch();

  ClockTree clocks_;
  AccessCosts costs_;
  Scheduler scheduler_;
  sim::Bus bus_;
  InterruptController interrupts_;
  TraceLog log_;
  std::function<void()> bus_reset_;

  // CPU
  bool interrupts_enabled_ = false;
  int ipl_ = 0;
  int handler_depth_ = 0;
  std::array<pic32::InterruptBinding, pic32::kVectorCount> vectors_{};
  // Core timer: Count = count_at_base_ + (now - count_base_time_) / 2.
  uint32_t count_at_base_ = 0;
  Cycles count_base_time_ = 0;
  uint32_t compare_ = 0;
  uint32_t debug_ = kDebugResetValue;
  TimedEvent core_timer_match_;

  // Execution
  ExecutionBackend* host_ = nullptr;
  Cycles stop_time_ = kNever;
  bool reset_requested_ = false;
  char reset_cause_[256] = {};
  bool fast_forward_ = true;
  Cycles fast_forwarded_ = 0;
  uint64_t accesses_ = 0;
  ProcessorStats stats_;
  IdleDetector idle_;
  uint64_t events_seen_ = 0;  // the scheduler's fired events when last asked

  bool register_trace_on_ = false;
  std::vector<RegisterAccess> register_trace_;
  RegisterSink register_sink_;
};

}  // namespace sim
