// Beacon detection: Timer 3 as a 32-bit time base (12.8 us a count), Input Capture 3 on
// the beacon sensor, the median of every four edge-to-edge periods, the team colour
// from the first median in the red or blue band, and the leader told when the robot
// is aligned with its beacon (HW_BEACON) and when the signal is lost (HW_MISALIGNED).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"
#include "pic32/vectors.h"

constexpr uint8_t kTimer3Vector = pic32::vectors::kTimer3;
constexpr uint8_t kTimer3Priority = 6;
constexpr uint8_t kIC3Vector = pic32::vectors::kInputCapture3;
constexpr uint8_t kIC3Priority = 7;

bool InitBeaconService(uint8_t Priority);
bool PostBeaconService(ES_Event_t ThisEvent);
// The leader's request to measure afresh: kept and posted again while the queue is full.
bool PostBeaconServiceKept(ES_Event_t ThisEvent);
ES_Event_t RunBeaconService(ES_Event_t ThisEvent);

// Timer 3 overflow (vector 12, level 6): counts the overflows of the time base.
void Timer3Handler(void);
// Input Capture 3 (vector 13, level 7): time-stamps each captured edge and posts the
// median of every full window of four periods while the robot is not aligned.
void IC3Handler(void);
