/*
 * Keeps a ring of events in an array supplied by the caller, with the ring's state stored ahead of
 * the events. Each change works on a copy of that state and writes it back inside a critical
 * section, because interrupt handlers post too. ES_InitQueue has to run before the other calls,
 * which take their capacity from what it stored.
 */
#include "ES_Queue.h"

#include "ES_Port.h"

namespace {

// The header lives in the storage of slot 0; it is copied in and out as bytes so that
// no ES_Queue_t object has to exist there.
ES_Queue_t ReadHeader(const ES_Event_t* pBlock) {
  ES_Queue_t header;
  __builtin_memcpy(&header, pBlock, sizeof header);
  return header;
}

void WriteHeader(ES_Event_t* pBlock, const ES_Queue_t& header) { __builtin_memcpy(pBlock, &header, sizeof header); }

ES_Event_t* Slot(ES_Event_t* pBlock, uint8_t position) { return pBlock + position + 1; }

}  // namespace

uint8_t ES_InitQueue(ES_Event_t* pBlock, uint8_t BlockSize) {
  // Without the test, a BlockSize of 0 would wrap to a capacity of 255.
  const uint8_t capacity = BlockSize == 0 ? 0 : static_cast<uint8_t>(BlockSize - 1);
  WriteHeader(pBlock, ES_Queue_t{capacity, 0, 0});
  return capacity;
}

bool ES_EnQueueFIFO(ES_Event_t* pBlock, ES_Event_t Event2Add) {
  ES_CriticalSection_t critical;
  ES_Queue_t header = ReadHeader(pBlock);
  if (header.NumEntries >= header.QueueSize) return false;
  // With QueueSize 3, CurrentIndex 2 and NumEntries 2, (2 + 2) % 3 puts the event at position 1. A
  // capacity of 0 has already returned, so the divisor is not zero.
  const uint8_t back = static_cast<uint8_t>((header.CurrentIndex + header.NumEntries) % header.QueueSize);
  *Slot(pBlock, back) = Event2Add;
  ++header.NumEntries;
  WriteHeader(pBlock, header);
  return true;
}

bool ES_EnQueueLIFO(ES_Event_t* pBlock, ES_Event_t Event2Add) {
  ES_CriticalSection_t critical;
  ES_Queue_t header = ReadHeader(pBlock);
  if (header.NumEntries >= header.QueueSize) return false;
  ++header.NumEntries;
  // Stepping back from the oldest event makes this one the next out; position 0 wraps to QueueSize
  // - 1.
  header.CurrentIndex = static_cast<uint8_t>((header.CurrentIndex == 0 ? header.QueueSize : header.CurrentIndex) - 1);
  *Slot(pBlock, header.CurrentIndex) = Event2Add;
  WriteHeader(pBlock, header);
  return true;
}

uint8_t ES_DeQueue(ES_Event_t* pBlock, ES_Event_t* pReturnEvent) {
  // Only the main loop removes, so the count can only grow after this test.
  if (ReadHeader(pBlock).NumEntries == 0) {
    *pReturnEvent = ES_Event_t{ES_NO_EVENT, 0};
    return 0;
  }
  ES_CriticalSection_t critical;
  ES_Queue_t header = ReadHeader(pBlock);
  *pReturnEvent = *Slot(pBlock, header.CurrentIndex);
  ++header.CurrentIndex;
  if (header.CurrentIndex == header.QueueSize) header.CurrentIndex = 0;
  --header.NumEntries;
  WriteHeader(pBlock, header);
  return header.NumEntries;
}

bool ES_IsQueueEmpty(ES_Event_t* pBlock) { return ReadHeader(pBlock).NumEntries == 0; }
