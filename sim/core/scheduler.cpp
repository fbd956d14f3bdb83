/*
 * Keeps pending events in a binary heap ordered by time, then by scheduling time and sequence
 * number, and fires them as virtual time advances. Schedule and Remove repair the heap around one
 * changed entry, while Place keeps each event's index in step with its slot. FireUntil leaves the
 * root free during a callback, so the other methods must either reuse that slot or fill it before
 * they touch the heap.
 */
#include "sim/core/scheduler.h"

#include <cassert>
#include <utility>

namespace sim {

const char* EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kOther: return "other";
    case EventKind::kCoreTimer: return "core timer";
    case EventKind::kTimer: return "timer";
    case EventKind::kOutputCompare: return "output compare";
    case EventKind::kUartTransmit: return "uart tx";
    case EventKind::kUartReceive: return "uart rx";
    case EventKind::kSpi: return "spi";
    case EventKind::kBeacon: return "beacon";
    case EventKind::kButton: return "button";
    case EventKind::kTerminalReceive: return "terminal rx";
    case EventKind::kTerminalTransmit: return "terminal tx";
    case EventKind::kStimulus: return "stimulus";
    case EventKind::kResetPin: return "reset pin";
  }
  return "other";
}

TimedEvent::TimedEvent(Scheduler& scheduler, std::function<void()> fire, EventKind kind)
    : scheduler_(scheduler), fire_(std::move(fire)), kind_(kind) {}

TimedEvent::~TimedEvent() { Cancel(); }

void Scheduler::FireUntil(Cycles until) {
  for (;;) {
    if (root_vacant_) FillRoot();  // the last event fired did not take it back
    if (heap_.empty() || heap_.front().when > until) break;
    TimedEvent* event = heap_.front().event;
    event->heap_index_ = TimedEvent::kNotQueued;
    root_vacant_ = true;
    // The callback may ask for the next event time, so it must no longer be that of the event
    // being fired.
    NoteFront();
    if (event->when_ > now_) now_ = event->when_;
    ++fired_;
    ++fired_by_kind_[static_cast<int>(event->kind_)];
    event->fire_();  // may reschedule itself or others
  }
  if (until > now_) now_ = until;
}

void Scheduler::NoteFront() {
  if (!root_vacant_) {
    next_time_ = heap_.empty() ? kNever : heap_.front().when;
    return;
  }
  // The earliest pending event is a child of the free root.
  next_time_ = kNever;
  if (heap_.size() > 1) next_time_ = heap_[1].when;
  if (heap_.size() > 2 && heap_[2].when < next_time_) next_time_ = heap_[2].when;
}

// The entry must be a copy held outside heap_, because Place overwrites slots while it is still
// being compared.
void Scheduler::SiftUp(size_t i, const Entry& entry) {
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!Earlier(entry, heap_[parent])) break;
    Place(i, heap_[parent]);
    i = parent;
  }
  Place(i, entry);
}

inline void Scheduler::SiftDown(size_t i, const Entry& entry) {
  const size_t n = heap_.size();
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && Earlier(heap_[child + 1], heap_[child])) ++child;
    if (!Earlier(heap_[child], entry)) break;
    Place(i, heap_[child]);
    i = child;
  }
  Place(i, entry);
}

// Closes the free root slot with the last entry, as a pop does.
void Scheduler::FillRoot() {
  root_vacant_ = false;
  const Entry last = heap_.back();
  heap_.pop_back();
  if (!heap_.empty()) SiftDown(0, last);
  NoteFront();
}

// A new sequence number whether the event was pending or not: a rescheduled event goes
// after the others of its new time, as if cancelled and scheduled again.
void Scheduler::Schedule(TimedEvent* event, Cycles when, Cycles scheduled_at) {
  event->when_ = when;
  event->scheduled_at_ = scheduled_at;
  event->sequence_ = next_sequence_++;
  const Entry entry{when, event};
  if (root_vacant_) {
    // A pending event already has a slot, so putting it in the root as well would queue it twice.
    if (!event->pending()) [[likely]] {
      root_vacant_ = false;
      SiftDown(0, entry);
      next_time_ = heap_.front().when;
      return;
    }
    FillRoot();
  }
  if (event->pending()) {
    const size_t i = event->heap_index_;
    // A new time can move the entry either way, but only one direction can be needed.
    if (i > 0 && Earlier(entry, heap_[(i - 1) / 2])) {
      SiftUp(i, entry);
    } else {
      SiftDown(i, entry);
    }
  } else {
    heap_.push_back(entry);
    SiftUp(heap_.size() - 1, entry);
  }
  NoteFront();
}

void Scheduler::Remove(TimedEvent* event) {
  // Filling the root moves entries, so the event's index is read only afterwards.
  if (root_vacant_) FillRoot();
  const size_t i = event->heap_index_;
  assert(i < heap_.size() && heap_[i].event == event);
  event->heap_index_ = TimedEvent::kNotQueued;
  const Entry last = heap_.back();
  heap_.pop_back();
  if (last.event != event) {
    // The last entry may come from another branch and belong higher up: with times 1, 10, 2, 11,
    // 12, 3, 4, removing 11 puts 4 below 10, and it must rise.
    if (i > 0 && Earlier(last, heap_[(i - 1) / 2])) {
      SiftUp(i, last);
    } else {
      SiftDown(i, last);
    }
  }
  NoteFront();
}

}  // namespace sim
