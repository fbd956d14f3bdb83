// Virtual time in SYSCLK cycles and the events that peripherals and devices schedule.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace sim {

using Cycles = uint64_t;
constexpr Cycles kNever = std::numeric_limits<Cycles>::max();

class Scheduler;

// An event owned by the model that schedules it; at most one pending time at once.
// Rescheduling replaces the pending time; destruction cancels it.
class TimedEvent {
 public:
  TimedEvent(Scheduler& scheduler, std::function<void()> fire);
  ~TimedEvent();
  TimedEvent(const TimedEvent&) = delete;
  TimedEvent& operator=(const TimedEvent&) = delete;

  void ScheduleAt(Cycles when);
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
  uint64_t sequence_ = 0;  // keeps events of equal time in scheduling order
  size_t heap_index_ = kNotQueued;
};

class Scheduler {
 public:
  Cycles now() const { return now_; }

  // Fires, in time order, every event due at or before `until`; during each firing
  // now() is that event's time. Afterwards now() is `until`. Time never goes back.
  // Returns whether any event fired.
  bool AdvanceTo(Cycles until) {
    if (until < next_time_) {
      if (until > now_) now_ = until;
      return false;
    }
    FireUntil(until);
    return true;
  }

  Cycles NextEventTime() const { return next_time_; }
  size_t pending_events() const { return heap_.size(); }
  // Events fired so far: a change means something may have changed state.
  uint64_t fired_events() const { return fired_; }

 private:
  friend class TimedEvent;
  void FireUntil(Cycles until);
  void Insert(TimedEvent* event);
  void Remove(TimedEvent* event);
  bool Earlier(const TimedEvent* a, const TimedEvent* b) const;
  void SiftUp(size_t i);
  void SiftDown(size_t i);
  void Place(size_t i, TimedEvent* event);
  void NoteFront() { next_time_ = heap_.empty() ? kNever : heap_.front()->when_; }

  Cycles now_ = 0;
  Cycles next_time_ = kNever;  // of the earliest pending event
  uint64_t next_sequence_ = 0;
  uint64_t fired_ = 0;
  std::vector<TimedEvent*> heap_;
};

}  // namespace sim
