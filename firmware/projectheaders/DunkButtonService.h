// The Dunk button (RB10, reads 1 while pressed): a checker that turns pin changes into
// button events, and a service that debounces them (a push counts after 100 ms pressed,
// ButtonDebouncer.h) and reports each push at its release, as HW_DUNKMODE to the leader.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

enum DunkButtonState_t : uint8_t {
  InitDunkButtonPState = 0,
  DunkButtonIdle = 1,       // waiting for the button to go down
  DunkButtonDown = 2,       // down; the settle time runs (a release cancels the push)
  DunkButtonUp = 3,         // held for the settle time; waiting for the release
  DunkButtonReleasing = 4,  // released and reported; the release's bounce is ignored
};

constexpr uint16_t kDunkButtonParam = 1;  // EventParam of its button events

bool InitDunkButton(uint8_t Priority);
bool PostDunkButton(ES_Event_t ThisEvent);
ES_Event_t RunDunkButton(ES_Event_t ThisEvent);
// True when the pin level changed since the last call (and the event was posted).
bool CheckDunkButtonPress(void);
DunkButtonState_t QueryDunkButtonState(void);
