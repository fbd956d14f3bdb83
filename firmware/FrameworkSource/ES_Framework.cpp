#include "ES_Framework.h"

#include "ES_LookupTables.h"
#include "ES_Port.h"
#include "ES_Tables.h"

namespace {

// Bit n: service n has at least one queued event. Handlers post too, so every update
// is made inside a critical section together with its queue change.
volatile uint16_t Ready;

// The event being dispatched, kept off the stack.
ES_Event_t CurrentEvent;

// Posts kept for want of room, oldest first, shared with the handlers that post (each
// change is made with interrupts masked). KeptFor[n]: how many are service n's.
struct KeptPost {
  uint8_t service;
  ES_Event_t event;
};
constexpr uint8_t kKeptCapacity = 8;
KeptPost Kept[kKeptCapacity];
volatile uint8_t KeptCount;
uint8_t KeptFor[ES_NUM_SERVICES];
uint32_t KeptTotal;
uint32_t LostTotal;

void MarkReady(uint8_t service) { Ready = static_cast<uint16_t>(Ready | BitNum2SetMask[service]); }

bool Post(uint8_t WhichService, ES_Event_t TheEvent, bool (*enqueue)(ES_Event_t*, ES_Event_t)) {
  if (WhichService >= ES_NUM_SERVICES) return false;
  ES_CriticalSection_t critical;
  if (!enqueue(EventQueues[WhichService].pMem, TheEvent)) return false;
  MarkReady(WhichService);
  return true;
}

// Takes service n's oldest event into CurrentEvent; the bit goes with the queue's last
// event, in one critical section so that a post from a handler cannot fall in between.
void TakeNextEvent(uint8_t service) {
  ES_CriticalSection_t critical;
  if (ES_DeQueue(EventQueues[service].pMem, &CurrentEvent) == 0) {
    Ready = static_cast<uint16_t>(Ready & ~BitNum2SetMask[service]);
  }
}

}  // namespace

ES_Return_t ES_Initialize(TimerRate_t NewRate) {
  ES_Timer_Init(NewRate);
  for (uint8_t i = 0; i < ES_NUM_SERVICES; ++i) {
    const ES_ServDesc_t& service = ServDescList[i];
    const ES_QueueDesc_t& queue = EventQueues[i];
    if (service.InitFunc == nullptr || service.RunFunc == nullptr || queue.pMem == nullptr) return FailedPointer;
    ES_InitQueue(queue.pMem, queue.Size);
    if (!service.InitFunc(i)) return FailedInit;
  }
  return Success;
}

ES_Return_t ES_Run(void) {
  for (;;) {
    _HW_Process_Pending_Ints();
    ES_Timer_RetryUndelivered();
    ES_RetryKeptPosts();
    const uint16_t ready = Ready;
    if (ready != 0) {
      const uint8_t service = ES_GetMSBitSet(ready);
      TakeNextEvent(service);
      if (ServDescList[service].RunFunc(CurrentEvent).EventType != ES_NO_EVENT) return FailedRun;
    } else {
      ES_CheckUserEvents();
      _HW_Idle();
    }
  }
}

bool ES_PostToService(uint8_t WhichService, ES_Event_t TheEvent) {
  return Post(WhichService, TheEvent, ES_EnQueueFIFO);
}

bool ES_PostToServiceLIFO(uint8_t WhichService, ES_Event_t TheEvent) {
  return Post(WhichService, TheEvent, ES_EnQueueLIFO);
}

bool ES_PostAll(ES_Event_t ThisEvent) {
  for (uint8_t i = 0; i < ES_NUM_SERVICES; ++i) {
    if (!ES_PostToService(i, ThisEvent)) return false;
  }
  return true;
}

bool ES_PostToServiceKept(uint8_t WhichService, ES_Event_t TheEvent) {
  if (WhichService >= ES_NUM_SERVICES) return false;
  ES_CriticalSection_t critical;
  if (KeptFor[WhichService] == 0 && ES_EnQueueFIFO(EventQueues[WhichService].pMem, TheEvent)) {
    MarkReady(WhichService);
    return true;
  }
  if (KeptCount == kKeptCapacity) {
    LostTotal = LostTotal + 1;
    return false;
  }
  Kept[KeptCount] = KeptPost{WhichService, TheEvent};
  KeptCount = static_cast<uint8_t>(KeptCount + 1);
  KeptFor[WhichService] = static_cast<uint8_t>(KeptFor[WhichService] + 1);
  KeptTotal = KeptTotal + 1;
  return true;
}

void ES_RetryKeptPosts(void) {
  if (KeptCount == 0) return;
  ES_CriticalSection_t critical;
  // In order; once a service's queue refuses one, its later ones wait too.
  uint16_t refused = 0;
  uint8_t left = 0;
  for (uint8_t i = 0; i < KeptCount; ++i) {
    const KeptPost post = Kept[i];
    const uint16_t bit = BitNum2SetMask[post.service];
    if ((refused & bit) == 0 && ES_EnQueueFIFO(EventQueues[post.service].pMem, post.event)) {
      MarkReady(post.service);
      KeptFor[post.service] = static_cast<uint8_t>(KeptFor[post.service] - 1);
    } else {
      refused = static_cast<uint16_t>(refused | bit);
      Kept[left++] = post;
    }
  }
  KeptCount = left;
}

uint32_t ES_GetKeptPosts(void) { return KeptTotal; }

uint32_t ES_GetLostPosts(void) { return LostTotal; }

uint8_t ES_GetPostsWaiting(void) { return KeptCount; }
