// The game: waits for a mode button, runs the 138 s game clock, tells the follower what
// the game requires, flicks the brows at the first beacon and at the end, and dunks
// when the follower reports its target reached in dunk mode.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

enum LeaderState_t : uint8_t {
  InitPState = 0,  // ES_INIT not yet handled
  GameIdle = 1,    // waiting for a mode button
  GameStart = 2,   // game clock running, waiting for the first beacon
  Loading = 3,     // beacon seen; load, beacon and misalignment are forwarded
  Dunking = 4,     // dunk mode asked for at least once
  GameEnd = 5,     // final: every event is ignored
};

bool InitLeaderService(uint8_t Priority);
bool PostLeaderService(ES_Event_t ThisEvent);
// For the events of the game: kept and posted again while the queue is full.
bool PostLeaderServiceKept(ES_Event_t ThisEvent);
ES_Event_t RunLeaderService(ES_Event_t ThisEvent);
LeaderState_t GetLeaderState(void);
