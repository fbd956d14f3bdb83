#include "sim/core/processor.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>


namespace sim {

Processor::Processor(const ClockTree& clocks, AccessCosts costs)
    : clocks_(clocks),
      costs_(costs),
      interrupts_(bus_),
      core_timer_match_(scheduler_, [this] {
        interrupts_.Raise(pic32::Irq::CT);
        ScheduleCoreTimerMatch();
      }, EventKind::kCoreTimer) {
  ScheduleCoreTimerMatch();
}

Processor::~Processor() = default;

// -- time, interrupts and fast-forward ----------------------------------------------

// Inlined into every access: most advance time without reaching an event or the stop
// time, which takes two compares.
[[gnu::always_inline]] inline void Processor::BeginAccess(Cycles cost) {
  ++accesses_;
  const Cycles now = scheduler_.now();
  if (now >= stop_time_ || now + cost >= scheduler_.NextEventTime()) [[unlikely]] {
    BeginAccessSlowly(cost);
  } else {
    scheduler_.AdvanceTo(now + cost);
  }
  if (interrupts_enabled_ && interrupts_.AnyPending()) TakeInterrupts();
}

// Events fire here, or during a handler's own accesses. One that fires may change what
// the next turns of a loop read, which the accesses before it cannot tell: learn anew,
// unless the spin going on reads nothing new (or only a change it is known to take).
void Processor::BeginAccessSlowly(Cycles cost) {
  if (host_ != nullptr && scheduler_.now() >= stop_time_) {
    while (scheduler_.now() >= stop_time_) host_->Yield();
    // Whoever ran the simulation meanwhile may have changed the board (typed a key).
    idle_.Resume();
  }
  scheduler_.AdvanceTo(scheduler_.now() + cost);
  NoteFiredEvents();
}

bool Processor::NoteFiredEvents() {
  if (scheduler_.fired_events() == events_seen_) return false;
  events_seen_ = scheduler_.fired_events();
  if (!idle_.spinning()) {
    idle_.Resume();
    return true;
  }
  // An interrupt to take ends the spin: its handler runs code the loop does not.
  std::array<uint32_t, IdleDetector::kMaxPeriod> next;
  if ((interrupts_enabled_ && interrupts_.AnyPending()) || !PredictSpinValues(next.data())) {
    idle_.Resume();
    return true;
  }
  return !idle_.ContinueSpin(next.data());
}

// What each access of the spin's turn returns from now on, while nothing fires; false
// when one cannot be known without making it (a read with side effects, the count).
bool Processor::PredictSpinValues(uint32_t* values) const {
  const IdleDetector::Loop& loop = idle_.spin_loop();
  for (int k = 0; k < loop.period; ++k) {
    const QuietAccess& access = loop.slots[k].shape;
    switch (access.kind) {
      case QuietAccess::kRead:
        if (!bus_.Peek(access.where, values[k])) return false;
        break;
      case QuietAccess::kCp0:
        if (access.where == static_cast<uint32_t>(pic32::host::Cp0::kCompare)) {
          values[k] = compare_;
        } else if (access.where == static_cast<uint32_t>(pic32::host::Cp0::kDebug)) {
          values[k] = debug_;
        } else {
          return false;
        }
        break;
      case QuietAccess::kNop: values[k] = 0; break;
      case QuietAccess::kNone: return false;
    }
  }
  return true;
}

void Processor::TakeInterrupts() {
  constexpr int kHighestLevel = 7;  // nothing preempts a handler at level 7
  while (ipl_ < kHighestLevel && interrupts_enabled_ && !reset_requested_ && interrupts_.AnyPending()) {
    const std::optional<InterruptRequest> request = interrupts_.Highest();
    if (!request || request->priority <= ipl_) return;
    Enter(*request);
  }
}

void Processor::Enter(const InterruptRequest& request) {
  const int vector = interrupts_.multi_vector() ? request.vector : 0;
  interrupts_.NoteTaken(request);
  const pic32::InterruptBinding binding = vectors_[vector];
  if (binding.handler == nullptr) {
    Reset("interrupt request of %s on vector %d, which has no handler", kIrqSources[request.irq].name, vector);
    return;
  }
  ++stats_.interrupts;
  scheduler_.AdvanceTo(scheduler_.now() + costs_.interrupt_entry);
  // The interrupted code's loop, if it was one, is known again soon after the return.
  idle_.EnterHandler();
  const int saved_ipl = ipl_;
  ipl_ = binding.level;
  ++handler_depth_;
  Trace(AccessKind::kInterruptEnter, static_cast<uint32_t>(vector), static_cast<uint32_t>(binding.level));
  if (host_ != nullptr) {
    host_->RunHandler(vector, binding);
  } else {
    binding.handler();
  }
  Trace(AccessKind::kInterruptExit, static_cast<uint32_t>(vector), static_cast<uint32_t>(binding.level));
  --handler_depth_;
  scheduler_.AdvanceTo(scheduler_.now() + costs_.interrupt_exit);
  // The return from the exception restores the Status saved at entry.
  ipl_ = saved_ipl;
  interrupts_enabled_ = true;
  idle_.LeaveHandler();
}

void Processor::Quiet(const QuietAccess& access, Cycles cost) {
  if (idle_.Quiet(access, cost) && fast_forward_) SkipTurns();
}

// Out of line: most accesses only feed the detector.
void Processor::SkipTurns() {
  // Events fired outside the firmware's accesses (a test driving the scheduler itself).
  if (NoteFiredEvents()) return;
  if (idle_.spinning()) {
    Skip(idle_.spin_loop().cost);
    return;
  }
  const IdleDetector::Detection loop = idle_.Detect();
  if (loop.cost == 0) return;
  if (!loop.known) idle_.Remember(loop);
  ++stats_.spins_detected;
  idle_.StartSpin(loop);
  Skip(loop.cost);
}

// Whole turns of the spin, up to just before the next event or the stop time.
void Processor::Skip(Cycles turn) {
  const Cycles now = scheduler_.now();
  const Cycles next = std::min(scheduler_.NextEventTime(), stop_time_);
  if (next == kNever || next <= now + turn) return;
  const Cycles skipped = (next - 1 - now) / turn * turn;
  scheduler_.AdvanceTo(now + skipped);  // nothing falls due before `next`
  fast_forwarded_ += skipped;
  ++stats_.fast_forward_jumps;
}

void Processor::Trace(AccessKind kind, uint32_t address, uint32_t value) {
  if (!register_trace_on_) return;
  const char* name = (kind == AccessKind::kRead || kind == AccessKind::kWrite) ? bus_.NameOf(address) : "";
  const RegisterAccess access{scheduler_.now(), static_cast<uint8_t>(handler_depth_ > 0 ? ipl_ : 0), kind, address, value, name};
  if (register_sink_) {
    register_sink_(access);
  } else {
    register_trace_.push_back(access);
  }
}

// -- bus -----------------------------------------------------------------------------

uint32_t Processor::Read(uint32_t address) {
  ++stats_.reads;
  BeginAccess(costs_.bus_access);
  const BusRead result = bus_.Read(address);
  if (result.status == BusStatus::kBusError) {
    Reset("bus error: read of 0x%08X", address);
    return 0;
  }
  Trace(AccessKind::kRead, address, result.value);
  Quiet({QuietAccess::kRead, address, result.value}, costs_.bus_access);
  return result.value;
}

void Processor::Write(uint32_t address, uint32_t value) {
  ++stats_.writes;
  BeginAccess(costs_.bus_access);
  idle_.Break();
  Trace(AccessKind::kWrite, address, value);
  if (bus_.Write(address, value) == BusStatus::kBusError) Reset("bus error: write of 0x%08X", address);
}

// -- CPU -----------------------------------------------------------------------------

uint32_t Processor::DisableInterrupts() {
  BeginAccess(costs_.cpu_operation);
  const uint32_t status = (interrupts_enabled_ ? 1u : 0u) | (static_cast<uint32_t>(ipl_) << 10);
  interrupts_enabled_ = false;
  // A critical section guards a change of memory the bus cannot see (a queue, a
  // counter): firmware that repeats one is working, not spinning; one that goes back
  // to its known loop afterwards is known again after two turns.
  idle_.Resume();
  return status;
}

void Processor::RestoreInterrupts(uint32_t status) {
  BeginAccess(costs_.cpu_operation);
  interrupts_enabled_ = (status & 1u) != 0;
  idle_.Resume();
  if (interrupts_enabled_) TakeInterrupts();
}

void Processor::EnableInterrupts() {
  BeginAccess(costs_.cpu_operation);
  interrupts_enabled_ = true;
  idle_.Resume();
  TakeInterrupts();
}

uint32_t Processor::Count() const {
  return count_at_base_ + static_cast<uint32_t>((scheduler_.now() - count_base_time_) / 2);
}

void Processor::ScheduleCoreTimerMatch() {
  // Count reaches Compare after (Compare - Count) counts, or a full wrap if equal now.
  uint32_t counts = compare_ - Count();
  const uint64_t total = counts == 0 ? (uint64_t{1} << 32) : counts;
  // Count steps on even cycles since the base time.
  const Cycles phase = (scheduler_.now() - count_base_time_) % 2;
  core_timer_match_.ScheduleAt(scheduler_.now() - phase + 2 * total);
}

uint32_t Processor::ReadCp0(pic32::host::Cp0 reg) {
  BeginAccess(costs_.cpu_operation);
  uint32_t value = 0;
  switch (reg) {
    case pic32::host::Cp0::kCount: value = Count(); break;
    case pic32::host::Cp0::kCompare: value = compare_; break;
    case pic32::host::Cp0::kDebug: value = debug_; break;
  }
  Quiet({QuietAccess::kCp0, static_cast<uint32_t>(reg), value}, costs_.cpu_operation);
  return value;
}

void Processor::WriteCp0(pic32::host::Cp0 reg, uint32_t value) {
  BeginAccess(costs_.cpu_operation);
  idle_.Break();
  switch (reg) {
    case pic32::host::Cp0::kCount:
      count_base_time_ = scheduler_.now();
      count_at_base_ = value;
      break;
    case pic32::host::Cp0::kCompare:
      compare_ = value;
      break;
    case pic32::host::Cp0::kDebug:
      debug_ = (debug_ & ~kDebugCountDM) | (value & kDebugCountDM);
      return;
  }
  ScheduleCoreTimerMatch();
}

void Processor::Nop() {
  BeginAccess(costs_.nop);
  if (idle_.Idle(costs_.nop) && fast_forward_) SkipTurns();
}

// -- execution -------------------------------------------------------------------------

void Processor::BindVectors(std::span<const pic32::InterruptBinding> bindings) {
  vectors_ = {};
  for (const pic32::InterruptBinding& binding : bindings) {
    if (binding.vector < pic32::kVectorCount) vectors_[binding.vector] = binding;
  }
}

void Processor::Reset(const char* cause_format, ...) {
  va_list args;
  va_start(args, cause_format);
  std::vsnprintf(reset_cause_, sizeof reset_cause_, cause_format, args);
  va_end(args);
  reset_requested_ = true;
  idle_.Break();
  log_.Add(scheduler_.now(), trace::Reset{reset_cause_});
  if (host_ != nullptr) host_->AbandonForReset();
}

void Processor::ResetHardware() {
  bus_.ResetRegisters();
  if (bus_reset_) bus_reset_();
  interrupts_enabled_ = false;
  ipl_ = 0;
  handler_depth_ = 0;
  debug_ = kDebugResetValue;
  reset_requested_ = false;
  idle_.Reset();
  ScheduleCoreTimerMatch();
}

}  // namespace sim
