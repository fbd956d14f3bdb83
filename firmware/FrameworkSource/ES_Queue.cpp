/*
 * Keeps a ring of events inside the caller's block, behind a header in slot 0. ES_InitQueue must
 * run first, as the other calls rely on that header. Adds and removals hold a critical section,
 * since handlers post too.
 */
#include "ES_Queue.h"

#include "ES_Port.h"

uint8_t ES_InitQueue(ES_Event_t* pBlock, uint8_t BlockSize) {
  const uint8_t capacity = BlockSize == 0 ? 0 : static_cast<uint8_t>(BlockSize - 1);
  uint8_t* header = es_queue::Header(pBlock);
  header[es_queue::kSize] = capacity;
  header[es_queue::kIndex] = 0;
  header[es_queue::kEntries] = 0;
  return capacity;
}

bool ES_EnQueueFIFO(ES_Event_t* pBlock, ES_Event_t Event2Add) {
  ES_CriticalSection_t critical;
  return es_queue::PushBack(pBlock, Event2Add);
}

bool ES_EnQueueLIFO(ES_Event_t* pBlock, ES_Event_t Event2Add) {
  ES_CriticalSection_t critical;
  uint8_t* header = es_queue::Header(pBlock);
  const unsigned size = header[es_queue::kSize], entries = header[es_queue::kEntries];
  if (entries >= size) return false;
  const unsigned index = header[es_queue::kIndex];
  // Steps back one place, wrapping at the start: with size 3, index 0 gives front 2, stored in
  // slot 3.
  const unsigned front = (index == 0 ? size : index) - 1;
  pBlock[front + 1] = Event2Add;
  header[es_queue::kIndex] = static_cast<uint8_t>(front);
  header[es_queue::kEntries] = static_cast<uint8_t>(entries + 1);
  return true;
}

// Returns the events left, so 0 can also follow a successful removal; ES_NO_EVENT marks a queue
// found empty.
uint8_t ES_DeQueue(ES_Event_t* pBlock, ES_Event_t* pReturnEvent) {
  // Only the main loop removes, so the count can only grow after this test.
  if (es_queue::Entries(pBlock) == 0) {
    *pReturnEvent = ES_Event_t{ES_NO_EVENT, 0};
    return 0;
  }
  ES_CriticalSection_t critical;
  return static_cast<uint8_t>(es_queue::PopFront(pBlock, pReturnEvent));
}

bool ES_IsQueueEmpty(ES_Event_t* pBlock) { return es_queue::Entries(pBlock) == 0; }
