#include "sim/core/scheduler.h"

#include <cassert>
#include <utility>

namespace sim {

TimedEvent::TimedEvent(Scheduler& scheduler, std::function<void()> fire)
    : scheduler_(scheduler), fire_(std::move(fire)) {}

TimedEvent::~TimedEvent() { Cancel(); }

void TimedEvent::ScheduleAt(Cycles when) {
  Cancel();
  when_ = when < scheduler_.now() ? scheduler_.now() : when;
  scheduler_.Insert(this);
}

void TimedEvent::ScheduleIn(Cycles delay) { ScheduleAt(scheduler_.now() + delay); }

void TimedEvent::Cancel() {
  if (pending()) scheduler_.Remove(this);
}

void Scheduler::FireUntil(Cycles until) {
  while (!heap_.empty() && heap_.front()->when_ <= until) {
    TimedEvent* event = heap_.front();
    Remove(event);
    if (event->when_ > now_) now_ = event->when_;
    ++fired_;
    event->fire_();  // may reschedule itself or others
  }
  if (until > now_) now_ = until;
}

bool Scheduler::Earlier(const TimedEvent* a, const TimedEvent* b) const {
  return a->when_ != b->when_ ? a->when_ < b->when_ : a->sequence_ < b->sequence_;
}

void Scheduler::Place(size_t i, TimedEvent* event) {
  heap_[i] = event;
  event->heap_index_ = i;
}

void Scheduler::SiftUp(size_t i) {
  TimedEvent* event = heap_[i];
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!Earlier(event, heap_[parent])) break;
    Place(i, heap_[parent]);
    i = parent;
  }
  Place(i, event);
}

void Scheduler::SiftDown(size_t i) {
  TimedEvent* event = heap_[i];
  const size_t n = heap_.size();
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && Earlier(heap_[child + 1], heap_[child])) ++child;
    if (!Earlier(heap_[child], event)) break;
    Place(i, heap_[child]);
    i = child;
  }
  Place(i, event);
}

void Scheduler::Insert(TimedEvent* event) {
  event->sequence_ = next_sequence_++;
  heap_.push_back(event);
  SiftUp(heap_.size() - 1);
  NoteFront();
}

void Scheduler::Remove(TimedEvent* event) {
  const size_t i = event->heap_index_;
  assert(i < heap_.size() && heap_[i] == event);
  event->heap_index_ = TimedEvent::kNotQueued;
  TimedEvent* last = heap_.back();
  heap_.pop_back();
  if (last != event) {
    Place(i, last);
    SiftUp(i);
    SiftDown(last->heap_index_);
  }
  NoteFront();
}

}  // namespace sim
