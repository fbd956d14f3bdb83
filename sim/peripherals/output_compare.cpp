/*
 * Models the PWM modes of an output compare unit with events instead of timer ticks. A period
 * start of the selected timer loads OCxR from OCxRS and raises the output, and a scheduled compare
 * lowers it when the timer reaches OCxR. Writes to OCxCON or OCxR and changes of either timer work
 * out that fall again. Other modes leave the pin released.
 */
#include "sim/peripherals/output_compare.h"

namespace sim {
namespace {

constexpr uint32_t kOn = pic32::fields::OCxCON::ON::kMask;
constexpr uint32_t kOc32 = pic32::fields::OCxCON::OC32::kMask;
constexpr uint32_t kOctsel = pic32::fields::OCxCON::OCTSEL::kMask;
constexpr uint32_t kOcmMask = pic32::fields::OCxCON::OCM::kMask;
constexpr uint32_t kConBits = pic32::fields::OCxCON::kImplemented;              // ON, SIDL, OC32, OCFLT, OCTSEL, OCM
constexpr uint32_t kConWritable = kConBits & ~pic32::fields::OCxCON::OCFLT::kMask;  // read-only
constexpr uint32_t kCompareMask = 0xFFFFu;          // 16-bit compare against TMRx

}  // namespace

OutputCompare::OutputCompare(ChipContext context, Pps& pps, Timer& timer2, Timer& timer3,
                             const OutputCompareInstance& instance)
    : context_(context),
      pps_(pps),
      timer2_(timer2),
      timer3_(timer3),
      instance_(instance),
      unmodelled_(context.log, context.scheduler, kOc32),
      compare_(context.scheduler, [this] { OnCompare(); }, EventKind::kOutputCompare) {
  Bus& bus = context_.bus;
  con_ = &bus.Define(instance.con, {.write_mask = kConWritable,
                                    .reset_mask = kConBits,
                                    .written = [this](uint32_t o, uint32_t n) { OnControlWritten(o, n); }});
  r_ = &bus.Define(instance.r, {.written = [this](uint32_t, uint32_t) { ScheduleCompare(); }});
  // No callback here: a new duty value waits for the next period start.
  rs_ = &bus.Define(instance.rs);
  // Both timers are subscribed once, as OCTSEL may switch between them at run time; OnPeriodStart
  // ignores the one not selected.
  for (Timer* timer : {&timer2_, &timer3_}) {
    timer->OnPeriod([this, timer] { OnPeriodStart(*timer); });
    timer->OnChange([this] { ScheduleCompare(); });
  }
}

void OutputCompare::Reset() {
  compare_.Cancel();
  unmodelled_.Reset();
  other_mode_noted_ = false;
  output_ = false;
  UpdateOutput();
}

bool OutputCompare::pwm_active() const {
  const uint32_t con = con_->value();
  return (con & kOn) != 0 && (con & kOcmMask) >= 6;
}

Timer& OutputCompare::time_base() const { return con_->Test(kOctsel) ? timer3_ : timer2_; }

void OutputCompare::OnControlWritten(uint32_t old_value, uint32_t new_value) {
  unmodelled_.Note(*con_, new_value);
  const uint32_t mode = new_value & kOcmMask;
  if ((new_value & kOn) != 0 && mode >= 1 && mode <= 5 && !other_mode_noted_) {
    other_mode_noted_ = true;
    context_.log.Add(context_.scheduler.now(), trace::Unmodelled{con_->name(), {"OCM"}, ""});
  }
  // Taken from old_value, so a write that stays within the PWM modes keeps the present level
  // instead of cutting the pulse short.
  const bool was_active = (old_value & kOn) != 0 && (old_value & kOcmMask) >= 6;
  if (pwm_active() && !was_active) output_ = false;  // low until the first period start
  UpdateOutput();
  ScheduleCompare();
}

void OutputCompare::OnPeriodStart(const Timer& timer) {
  if (!pwm_active() || &timer != &time_base()) return;
  // OCxR has to be loaded first, since both the level and the fall are worked out from it. A duty
  // of 0 keeps the output low for the whole period.
  r_->set_value(rs_->value());
  SetOutput((r_->value() & kCompareMask) != 0);
  ScheduleCompare();
}

// The next fall of the output, if it is high and its time base reaches OCxR.
void OutputCompare::ScheduleCompare() {
  const uint32_t compare = r_->value() & kCompareMask;
  const Timer& timer = time_base();
  // With timer.period() at 99, a compare of 25 falls at count 25, while 100 is never reached and
  // the output stays high.
  if (!pwm_active() || !output_ || compare == 0 || compare > timer.period()) {
    compare_.Cancel();
    return;
  }
  const Cycles when = timer.NextTimeOf(compare);
  // A match beyond the next period start belongs to a later period, which re-arms it.
  if (when == kNever || when > timer.NextPeriodStart()) {
    compare_.Cancel();
    return;
  }
  compare_.ScheduleAt(when);
}

// No mode check is needed: Reset and ScheduleCompare cancel the event once the output should no
// longer fall.
void OutputCompare::OnCompare() { SetOutput(false); }

void OutputCompare::SetOutput(bool level) {
  output_ = level;
  UpdateOutput();
}

void OutputCompare::UpdateOutput() {
  if (pwm_active()) {
    pps_.SetOutput(instance_.output, output_);
  } else {
    pps_.ReleaseOutput(instance_.output);
  }
}

}  // namespace sim
