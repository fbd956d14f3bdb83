// The service scheduler: service table, initialisation, run loop and posting.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_CheckEvents.h"
#include "ES_Events.h"
#include "ES_Queue.h"
#include "ES_Timers.h"

enum ES_Return_t : uint8_t {
  Success = 0,
  FailedPost = 1,
  FailedRun = 2,      // a run function returned something other than ES_NO_EVENT
  FailedPointer = 3,  // a service table entry lacks a function or its queue block
  FailedIndex = 4,
  FailedInit = 5,     // an init function returned false
};

// Service contract: the init function stores its index (its priority), sets up its
// hardware, posts ES_INIT to itself and returns the result of that post; the run
// function handles one event to completion and returns an ES_NO_EVENT event.
typedef bool (*pInitFunc)(uint8_t Priority);
typedef ES_Event_t (*pRunFunc)(ES_Event_t ThisEvent);

struct ES_ServDesc_t {
  pInitFunc InitFunc;
  pRunFunc RunFunc;
};

struct ES_QueueDesc_t {
  ES_Event_t* pMem;  // the queue block
  uint8_t Size;      // its length in slots; capacity Size-1
};

// Starts the tick at NewRate, then initialises services 0..6 in order, each queue just
// before its service's init function.
ES_Return_t ES_Initialize(TimerRate_t NewRate);
// The run loop; returns only FailedRun.
ES_Return_t ES_Run(void);
// Queue TheEvent for service WhichService (false for an index of 7 or more or a full
// queue). Allowed from handlers once the service's queue is initialised.
bool ES_PostToService(uint8_t WhichService, ES_Event_t TheEvent);
// As ES_PostToService, but the event is served before those already queued.
bool ES_PostToServiceLIFO(uint8_t WhichService, ES_Event_t TheEvent);
// Posts to services 0..6 in order and stops at the first full queue (false then).
bool ES_PostAll(ES_Event_t ThisEvent);

// For events the game needs (a target reached, a servo move, a button's mode, a beacon
// report): as ES_PostToService, but one that finds its queue full is kept and posted
// again on every pass of the run loop until the queue takes it, in the order posted
// (a later post to the same service waits behind it). False only for an index of 7 or
// more, or when the keep is full too (the event is then lost, and counted).
bool ES_PostToServiceKept(uint8_t WhichService, ES_Event_t TheEvent);
// Posts the kept events whose queues have room; the run loop calls it on every pass.
void ES_RetryKeptPosts(void);
// Since start-up: posts kept for want of room, and posts lost with the keep full.
uint32_t ES_GetKeptPosts(void);
uint32_t ES_GetLostPosts(void);
// Events kept now, waiting for room.
uint8_t ES_GetPostsWaiting(void);
