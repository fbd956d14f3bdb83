// Virtual time in SYSCLK cycles and the events that peripherals and devices schedule.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace sim {

using Cycles = uint64_t;
constexpr Cycles kNever = std::numeric_limits<Cycles>::max();

class Scheduler;

// What an event stands for, for the run's statistics (leader-sim --stats).
enum class EventKind : uint8_t {
  kOther,
  kCoreTimer,
  kTimer,
  kOutputCompare,
  kUartTransmit,
  kUartReceive,
  kSpi,
  kBeacon,
  kButton,
  kTerminalReceive,
  kTerminalTransmit,
  kStimulus,
  kResetPin,
};
inline constexpr int kEventKinds = static_cast<int>(EventKind::kResetPin) + 1;
// "core timer", "uart tx", ...
const char* EventKindName(EventKind kind);

// An event owned by the model that schedules it; at most one pending time at once.
// Rescheduling replaces the pending time; destruction cancels it.
class TimedEvent {
 public:
  TimedEvent(Scheduler& scheduler, std::function<void()> fire, EventKind kind = EventKind::kOther);
  ~TimedEvent();
  TimedEvent(const TimedEvent&) = delete;
  TimedEvent& operator=(const TimedEvent&) = delete;

  void ScheduleAt(Cycles when);
  // For a model that acts only where something changes instead of at every step (a UART
  // at the line's level changes, not at each bit): among events of the same time, this
  // one goes where it would have gone had it been scheduled at `as_if_at` (the step
  // before), so that events of equal time keep the order of the step-by-step model.
  void ScheduleAt(Cycles when, Cycles as_if_at);
  void ScheduleIn(Cycles delay);
  void Cancel();
  bool pending() const { return heap_index_ != kNotQueued; }
  Cycles when() const { return when_; }

 private:
  friend class Scheduler;
  static constexpr size_t kNotQueued = std::numeric_limits<size_t>::max();

  Scheduler& scheduler_;
  std::function<void()> fire_;
  Cycles when_ = kNever;
  // Events of equal time go in the order they were scheduled: by the time of scheduling,
  // then by the order of the calls.
  Cycles scheduled_at_ = 0;
  uint64_t sequence_ = 0;
  size_t heap_index_ = kNotQueued;
  EventKind kind_;
};

class Scheduler {
 public:
  Cycles now() const { return now_; }

  // Fires, in time order, every event due at or before `until`; during each firing
  // now() is that event's time. Afterwards now() is `until`. Time never goes back.
  void AdvanceTo(Cycles until) {
    if (until < next_time_) {
      if (until > now_) now_ = until;
      return;
    }
    FireUntil(until);
  }

  Cycles NextEventTime() const { return next_time_; }
  size_t pending_events() const { return heap_.size() - (root_vacant_ ? 1 : 0); }
  // Events fired so far: a change means something may have changed state.
  uint64_t fired_events() const { return fired_; }
  uint64_t fired_events(EventKind kind) const { return fired_by_kind_[static_cast<int>(kind)]; }

 private:
  friend class TimedEvent;
  // The time sits in the heap itself, so that sifting reads one array; only events of
  // equal time need their sequence numbers.
  struct Entry {
    Cycles when;
    TimedEvent* event;
  };
  static bool Earlier(const Entry& a, const Entry& b) {
    if (a.when != b.when) return a.when < b.when;
    if (a.event->scheduled_at_ != b.event->scheduled_at_) return a.event->scheduled_at_ < b.event->scheduled_at_;
    return a.event->sequence_ < b.event->sequence_;
  }

  void FireUntil(Cycles until);
  void Schedule(TimedEvent* event, Cycles when, Cycles scheduled_at);
  void Remove(TimedEvent* event);
  void FillRoot();
  void SiftUp(size_t i, const Entry& entry);
  void SiftDown(size_t i, const Entry& entry);
  void Place(size_t i, const Entry& entry) {
    heap_[i] = entry;
    entry.event->heap_index_ = i;
  }
  void NoteFront();

  Cycles now_ = 0;
  Cycles next_time_ = kNever;  // of the earliest pending event
  uint64_t next_sequence_ = 0;
  uint64_t fired_ = 0;
  std::array<uint64_t, kEventKinds> fired_by_kind_{};
  std::vector<Entry> heap_;
  // While an event fires, its slot at the root stays free: an event scheduled then
  // (most often the one firing, for its next time) takes it with one sift down
  // instead of the pop's sift down and the push's sift up. Nothing reads the free
  // slot (its event may be gone); anything else fills it first.
  bool root_vacant_ = false;
};

inline void TimedEvent::ScheduleAt(Cycles when) {
  scheduler_.Schedule(this, when < scheduler_.now() ? scheduler_.now() : when, scheduler_.now());
}

inline void TimedEvent::ScheduleAt(Cycles when, Cycles as_if_at) {
  const Cycles now = scheduler_.now();
  scheduler_.Schedule(this, when < now ? now : when, as_if_at);
}

inline void TimedEvent::ScheduleIn(Cycles delay) { ScheduleAt(scheduler_.now() + delay); }

inline void TimedEvent::Cancel() {
  if (pending()) scheduler_.Remove(this);
}

}  // namespace sim
