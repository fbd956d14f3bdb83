#include "ES_Framework.h"

#include "ES_LookupTables.h"
#include "ES_Port.h"
#include "ES_Tables.h"

namespace {

// Bit n: service n has at least one queued event. Handlers post too, so every update
// is made inside a critical section together with its queue change.
volatile uint16_t Ready;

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

uint16_t Bit(uint8_t service) { return static_cast<uint16_t>(1u << service); }  // BitNum2SetMask[service]

void MarkReady(uint8_t service) { Ready = static_cast<uint16_t>(Ready | Bit(service)); }

// Takes the oldest event of the highest-priority service with work (ready is not 0) and
// runs that service with it; false when the run function fails. The bit goes with the
// queue's last event, in one critical section, so that a post from a handler cannot
// fall in between. The event goes from the queue to the run function in a register.
// Inline in the run loop, which keeps the tables' addresses in registers.
[[gnu::always_inline]] inline bool DispatchNext(uint16_t ready) {
  const unsigned service = 31u ^ static_cast<unsigned>(__builtin_clz(ready));  // ES_GetMSBitSet, ready not 0
  ES_Event_t* const queue = EventQueues[service].pMem;
  ES_Event_t event;
  {
    ES_CriticalSection_t critical;
    if (es_queue::PopFront(queue, &event) == 0) Ready = static_cast<uint16_t>(Ready ^ (1u << service));  // it was set
  }
  return ServDescList[service].RunFunc(event).EventType == ES_NO_EVENT;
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
    // Every tick the port has counted is worked off before anything is dispatched.
    if (_HW_TickCame()) {
      while (_HW_TakeTick()) ES_Timer_Tick_Resp();
    }
    ES_Timer_RetryUndelivered();
    ES_RetryKeptPosts();
    const uint16_t ready = Ready;
    if (ready != 0) {
      if (!DispatchNext(ready)) return FailedRun;
    } else {
      ES_CheckUserEvents();
      _HW_Idle();
    }
  }
}

bool ES_PostToService(uint8_t WhichService, ES_Event_t TheEvent) {
  if (WhichService >= ES_NUM_SERVICES) return false;
  ES_Event_t* const queue = EventQueues[WhichService].pMem;  // read-only: outside the section
  const uint16_t bit = Bit(WhichService);
  ES_CriticalSection_t critical;
  if (__builtin_expect(!es_queue::PushBack(queue, TheEvent), 0)) return false;
  Ready = static_cast<uint16_t>(Ready | bit);
  return true;
}

bool ES_PostToServiceLIFO(uint8_t WhichService, ES_Event_t TheEvent) {
  if (WhichService >= ES_NUM_SERVICES) return false;
  ES_CriticalSection_t critical;  // nests with the queue's own
  if (!ES_EnQueueLIFO(EventQueues[WhichService].pMem, TheEvent)) return false;
  MarkReady(WhichService);
  return true;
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
  if (KeptFor[WhichService] == 0 && es_queue::PushBack(EventQueues[WhichService].pMem, TheEvent)) {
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
    const uint16_t bit = Bit(post.service);
    if ((refused & bit) == 0 && es_queue::PushBack(EventQueues[post.service].pMem, post.event)) {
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
