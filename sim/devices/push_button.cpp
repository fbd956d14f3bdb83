/*
 * Press and release share one path that records the logical change once, drives the new level,
 * then optionally lets a timed event flip the pin until the bounce time closes. A timed press adds
 * a second event that releases through the same path.
 */
#include "sim/devices/push_button.h"

namespace sim {

PushButton::PushButton(const BoardSide& board, Config config, uint64_t seed)
    : board_(board),
      config_(std::move(config)),
      random_(seed),
      bounce_event_(board.scheduler, [this] { OnBounce(); }, EventKind::kButton),
      release_event_(board.scheduler, [this] { OnRelease(); }, EventKind::kButton) {
  Apply(!config_.pressed_level);
}

PushButton::~PushButton() { board_.pins.Release(config_.pin); }

void PushButton::Apply(bool level) { board_.pins.Drive(config_.pin, level); }

void PushButton::Change(bool pressed, uint64_t bounce_ns) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  board_.trace.Add(board_.now(), trace::Button{config_.name, pressed});
  const bool level = pressed ? config_.pressed_level : !config_.pressed_level;
  Apply(level);
  // A flip still pending from the previous change would otherwise carry on after this one, even
  // when a clean edge was asked for.
  bounce_event_.Cancel();
  if (bounce_ns == 0) return;
  // The contacts chatter: the level flips back and forth at random moments until the
  // bounce time is over, and ends at the new level.
  bounce_end_ = board_.now() + board_.clocks.FromNanoseconds(bounce_ns);
  bounce_level_ = level;
  OnBounce();
}

void PushButton::OnBounce() {
  const bool settled = pressed_ ? config_.pressed_level : !config_.pressed_level;
  if (board_.now() >= bounce_end_) {
    Apply(settled);
    return;
  }
  const Cycles left = bounce_end_ - board_.now();
  // At least one cycle, so time advances, and at most a quarter of the remainder plus one, so
  // flips crowd together towards the end: 100 cycles left gives 1 to 26.
  std::uniform_int_distribution<Cycles> gap(1, left / 4 + 1);
  bounce_level_ = !bounce_level_;
  Apply(bounce_level_);
  bounce_event_.ScheduleIn(std::min(gap(random_), left));
}

void PushButton::PressFor(uint64_t hold_ns, uint64_t bounce_ns) {
  Press(bounce_ns);
  release_bounce_ns_ = bounce_ns;
  release_event_.ScheduleIn(board_.clocks.FromNanoseconds(hold_ns));
}

void PushButton::OnRelease() { Release(release_bounce_ns_); }

}  // namespace sim
