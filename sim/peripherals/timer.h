// Timers 2 and 3 (type B): TxCON, TMRx, PRx.
//
// Clock: PBCLK through the prescaler (TCKPS 1:1 to 1:256). TMRx counts 0, 1, ..., PRx
// and on the next count goes back to 0 and sets TxIF (IRQ 9 / 14): a period is
// PRx + 1 counts. A count above PRx (after PRx was lowered or TMRx written) runs on to
// 0xFFFF and wraps to 0 without a match. With PRx = 0 the counter holds.
// The count is computed from virtual time, never ticked: only the next period match is
// an event. The prescaler restarts on every write to TxCON or TMRx, as the data sheet
// has it; a write to PRx keeps the count and its phase.
//
// Not modelled (a trace record names them when set): the external clock (TCS = 1: the
// counter stops, there is no TxCK input), gated accumulation (TGATE) and the 32-bit
// pairing of Timer 2 with Timer 3 (T32). SIDL has no effect: the chip never idles.
//
// Output compare and input capture follow a timer through the calls below.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/unmodelled_bits.h"

namespace sim {

struct TimerInstance {
  const char* con;
  const char* tmr;
  const char* pr;
  pic32::Irq irq;
  uint32_t con_bits;  // implemented bits of TxCON (T32 only on Timer 2)
};

inline constexpr TimerInstance kTimer2{"T2CON", "TMR2", "PR2", pic32::Irq::T2, pic32::fields::TxCON::kImplemented};
inline constexpr TimerInstance kTimer3{"T3CON", "TMR3", "PR3", pic32::Irq::T3, pic32::fields::TyCON::kImplemented};

class Timer {
 public:
  Timer(ChipContext context, const TimerInstance& instance);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  void Reset();

  // Whether TMRx advances now.
  bool counting() const;
  // TMRx now.
  uint32_t Count() const { return PositionNow().count; }
  uint32_t period() const { return config_.period; }
  // SYSCLK cycles per count at the present prescale.
  Cycles tick_cycles() const;
  // The time, at or after now, at which TMRx next takes `count`; kNever if it will not
  // (stopped, or a count above PRx once the counter is at or below it).
  Cycles NextTimeOf(uint32_t count) const;
  // The time of the next period match after now; kNever while stopped.
  Cycles NextPeriodStart() const { return match_.pending() ? match_.when() : kNever; }

  // Called at each period match (TMRx back to 0), after TxIF is set.
  void OnPeriod(std::function<void()> listener) { period_listeners_.push_back(std::move(listener)); }
  // Called after anything that moves future counts: on/off, prescale, TMRx or PRx written.
  void OnChange(std::function<void()> listener) { change_listeners_.push_back(std::move(listener)); }

 private:
  // The count and the time of the last count at or before now.
  struct Position {
    uint32_t count;
    Cycles time;
  };
  // The settings the count follows, taken from the registers after each write.
  struct Config {
    bool counting = false;
    Cycles tick = 1;
    uint32_t period = 0;
  };
  static constexpr uint32_t kCountMask = 0xFFFFu;

  void Refresh();
  // Inline: input capture reads the count at every capture edge.
  Position PositionNow() const {
    const Cycles now = context_.scheduler.now();
    if (!config_.counting) return {tmr_->value(), now};
    const uint64_t counts = (now - base_time_) / config_.tick;
    const uint64_t to_match = ((config_.period - base_count_) & kCountMask) + 1;
    const uint64_t count = counts < to_match ? (base_count_ + counts) & kCountMask
                                             : (counts - to_match) % (uint64_t{config_.period} + 1);
    return {static_cast<uint32_t>(count), base_time_ + counts * config_.tick};
  }
  void Rebase(uint32_t count, Cycles time);
  void OnControlWritten(uint32_t old_value, uint32_t new_value);
  void OnCountWritten(uint32_t value);
  void OnPeriodWritten(uint32_t old_value);
  void ScheduleMatch();
  void OnMatch();
  void NotifyChange();

  ChipContext context_;
  const TimerInstance& instance_;
  Register* con_;
  Register* tmr_;
  Register* pr_;
  UnmodelledBits unmodelled_;
  Config config_;
  // While counting: TMRx was base_count_ at base_time_, the start of a count.
  uint32_t base_count_ = 0;
  Cycles base_time_ = 0;
  TimedEvent match_;
  std::vector<std::function<void()>> period_listeners_;
  std::vector<std::function<void()>> change_listeners_;
};

}  // namespace sim
