// The Load button (RB9, reads 0 while pressed): a checker that turns pin changes into
// button events, and a service that debounces them (a push counts after 15 ms pressed,
// ButtonDebouncer.h) and reports each push at its release, as HW_LOADMODE to the leader.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

enum LoadButtonState_t : uint8_t {
  InitLoadButtonPState = 0,
  LoadButtonIdle = 1,       // waiting for the button to go down
  LoadButtonDown = 2,       // down; the settle time runs (a release cancels the push)
  LoadButtonUp = 3,         // held for the settle time; waiting for the release
  LoadButtonReleasing = 4,  // released and reported; the release's bounce is ignored
};

constexpr uint16_t kLoadButtonParam = 0;  // EventParam of its button events

bool InitLoadButton(uint8_t Priority);
bool PostLoadButton(ES_Event_t ThisEvent);
ES_Event_t RunLoadButton(ES_Event_t ThisEvent);
// True when the pin level changed since the last call (and the event was posted).
bool CheckLoadButtonPress(void);
LoadButtonState_t QueryLoadButtonState(void);
