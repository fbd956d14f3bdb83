// Fixed-capacity ring queues of events in caller-supplied blocks.
//
// Slot 0 of a block holds the queue header; events live in slots 1..N-1, so a block of
// N slots holds at most N-1 events. A zeroed block reads as a queue of capacity 0.
// Every change is a critical section, so handlers may post while the loop removes.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

struct ES_Queue_t {
  uint8_t QueueSize;     // capacity, N-1
  uint8_t CurrentIndex;  // logical position of the oldest event; position p is slot p+1
  uint8_t NumEntries;    // events held, 0..QueueSize
};
static_assert(sizeof(ES_Queue_t) <= sizeof(ES_Event_t), "the header must fit in slot 0");

// Empties the queue and returns its capacity: BlockSize-1, and 0 for a block of 0
// slots (which holds no event rather than wrapping to 255).
uint8_t ES_InitQueue(ES_Event_t* pBlock, uint8_t BlockSize);
// Adds at the back; false, with nothing changed, when the queue is full.
bool ES_EnQueueFIFO(ES_Event_t* pBlock, ES_Event_t Event2Add);
// Adds at the front, so it is the next event removed; false when full.
bool ES_EnQueueLIFO(ES_Event_t* pBlock, ES_Event_t Event2Add);
// Removes the oldest event into *pReturnEvent and returns the number left; an empty
// queue yields ES_NO_EVENT with parameter 0 and returns 0. Only the main loop removes.
uint8_t ES_DeQueue(ES_Event_t* pBlock, ES_Event_t* pReturnEvent);
bool ES_IsQueueEmpty(ES_Event_t* pBlock);

// The queue's steps without their critical section, for the scheduler, which makes each
// one inside a critical section of its own together with its ready bit. The header is
// read and written byte by byte in slot 0, so no ES_Queue_t object has to live there.
namespace es_queue {

inline uint8_t* Header(ES_Event_t* pBlock) { return reinterpret_cast<uint8_t*>(pBlock); }
constexpr unsigned kSize = 0, kIndex = 1, kEntries = 2;  // ES_Queue_t's fields, by offset
static_assert(__builtin_offsetof(ES_Queue_t, CurrentIndex) == kIndex &&
                  __builtin_offsetof(ES_Queue_t, NumEntries) == kEntries,
              "header offsets");

inline uint8_t Entries(ES_Event_t* pBlock) { return Header(pBlock)[kEntries]; }

// Adds at the back; false when full. The back position wraps by one subtraction:
// CurrentIndex < QueueSize and NumEntries < QueueSize, so their sum is below twice it.
inline bool PushBack(ES_Event_t* pBlock, ES_Event_t event) {
  uint8_t* header = Header(pBlock);
  const unsigned size = header[kSize], entries = header[kEntries], index = header[kIndex];
  if (__builtin_expect(entries >= size, 0)) return false;
  unsigned back = index + entries;
  if (back >= size) back -= size;
  pBlock[back + 1] = event;
  header[kEntries] = static_cast<uint8_t>(entries + 1);
  return true;
}

// Removes the oldest event of a queue that holds one; returns the number left.
inline unsigned PopFront(ES_Event_t* pBlock, ES_Event_t* out) {
  uint8_t* header = Header(pBlock);
  const unsigned index = header[kIndex];
  *out = pBlock[index + 1];
  const unsigned next = index + 1;
  header[kIndex] = static_cast<uint8_t>(next == header[kSize] ? 0 : next);
  const unsigned left = header[kEntries] - 1u;  // 0 to 254: it held one
  header[kEntries] = static_cast<uint8_t>(left);
  return left;
}

}  // namespace es_queue
