/*
 * Models a 16-bit timer whose count is worked out from elapsed cycles: a base pair of count and
 * time is stored, and the current count is derived from it on demand. Register writes take the
 * position under the old settings where it must survive, refresh the cached settings, rebase,
 * reschedule the match event and then tell the change listeners. Each match rebases to 0, raises
 * the interrupt, schedules the next match and calls the period listeners.
 */
#include "sim/peripherals/timer.h"

namespace sim {
namespace {

constexpr uint32_t kOn = pic32::fields::TxCON::ON::kMask;
constexpr uint32_t kTgate = pic32::fields::TxCON::TGATE::kMask;
constexpr unsigned kTckpsLsb = pic32::fields::TxCON::TCKPS::kLsb;
constexpr uint32_t kT32 = pic32::fields::TxCON::T32::kMask;
constexpr uint32_t kTcs = pic32::fields::TxCON::TCS::kMask;
// The steps double up to 64 at index 6, then index 7 jumps to 256.
constexpr uint32_t kPrescale[8] = {1, 2, 4, 8, 16, 32, 64, 256};

}  // namespace

Timer::Timer(ChipContext context, const TimerInstance& instance)
    : context_(context),
      instance_(instance),
      unmodelled_(context.log, context.scheduler, (kTgate | kT32 | kTcs) & instance.con_bits),
      match_(context.scheduler, [this] { OnMatch(); }, EventKind::kTimer) {
  Bus& bus = context_.bus;
  con_ = &bus.Define(instance.con, {.write_mask = instance.con_bits,
                                    .reset_mask = instance.con_bits,
                                    .written = [this](uint32_t o, uint32_t n) { OnControlWritten(o, n); }});
  // Alias words of TMRx act on the count as of the last write or match.
  tmr_ = &bus.Define(instance.tmr, {.write_mask = kCountMask,
                                    .reset_mask = kCountMask,
                                    .read = [this](uint32_t) { return Count(); },
                                    .written = [this](uint32_t, uint32_t n) { OnCountWritten(n); }});
  pr_ = &bus.Define(instance.pr, {.write_mask = kCountMask,
                                  .reset_mask = kCountMask,
                                  .written = [this](uint32_t o, uint32_t) { OnPeriodWritten(o); }});
  Refresh();
}

void Timer::Reset() {
  match_.Cancel();
  unmodelled_.Reset();
  Refresh();
  Rebase(tmr_->value(), context_.scheduler.now());
}

bool Timer::counting() const { return config_.counting; }

// PositionNow() divides by the cached tick, so any position needed under the old settings must be
// taken before this call.
void Timer::Refresh() {
  const uint32_t con = con_->value();
  config_.tick = context_.clocks.FromPbclk(kPrescale[(con >> kTckpsLsb) & 7u]);
  config_.period = pr_->value();
  config_.counting = (con & kOn) != 0 && (con & kTcs) == 0 && config_.period != 0;
}

Cycles Timer::NextTimeOf(uint32_t count) const {
  if (!config_.counting) return kNever;
  const Position p = PositionNow();
  const uint64_t k = count & kCountMask;
  const uint64_t pr = config_.period;
  // A count reached exactly now is reported as now. Later within that count the next occurrence is
  // a whole period away.
  if (k == p.count && p.time == context_.scheduler.now()) return p.time;
  uint64_t counts = 0;
  if (p.count <= pr) {
    if (k > pr) return kNever;
    // With PRx = 9 and a count of 7, count 2 comes after 9 + 1 - 7 + 2 = 5 counts: 8, 9, 0, 1, 2.
    counts = k > p.count ? k - p.count : pr + 1 - p.count + k;
  } else if (k > p.count) {
    counts = k - p.count;
  } else if (k <= pr) {
    counts = kCountMask + 1 - p.count + k;  // through the wrap at 0xFFFF
  } else {
    return kNever;
  }
  return p.time + counts * config_.tick;
}

void Timer::Rebase(uint32_t count, Cycles time) {
  base_count_ = count & kCountMask;
  base_time_ = time;
  // The register needs the count too: PositionNow() returns its value while the timer is stopped.
  tmr_->set_value(base_count_);
}

// -- register accesses ----------------------------------------------------------------

void Timer::OnControlWritten(uint32_t, uint32_t new_value) {
  unmodelled_.Note(*con_, new_value);
  const uint32_t count = PositionNow().count;  // under the settings before the write
  Refresh();
  Rebase(count, context_.scheduler.now());  // the write clears the prescaler
  ScheduleMatch();
  NotifyChange();
}

void Timer::OnCountWritten(uint32_t value) {
  Rebase(value, context_.scheduler.now());
  ScheduleMatch();
  NotifyChange();
}

void Timer::OnPeriodWritten(uint32_t) {
  const Position p = PositionNow();  // under the old period
  Refresh();
  Rebase(p.count, p.time);  // the count and its phase go on
  ScheduleMatch();
  NotifyChange();
}

// -- period match ------------------------------------------------------------------------

void Timer::ScheduleMatch() {
  if (!config_.counting) {
    match_.Cancel();
    return;
  }
  // The mask covers a count above PRx: with PRx = 9 and a base of 12 this gives 65534 counts,
  // through 0xFFFF and then up to 9 and back to 0. From a base of 0 it gives 10.
  const uint64_t to_match = ((config_.period - base_count_) & kCountMask) + 1;
  match_.ScheduleAt(base_time_ + to_match * config_.tick);
}

void Timer::OnMatch() {
  // Rebasing and rescheduling come before the listeners, so a listener that asks sees count 0 and
  // the time of the following match.
  Rebase(0, context_.scheduler.now());
  context_.interrupts.Raise(instance_.irq);
  ScheduleMatch();
  for (const auto& listener : period_listeners_) listener();
}

void Timer::NotifyChange() {
  for (const auto& listener : change_listeners_) listener();
}

}  // namespace sim
