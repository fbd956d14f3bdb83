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
