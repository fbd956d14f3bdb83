// The three hobby servos (left brow, right brow, dunk) on 50 Hz output-compare PWM.
// Each HW_TOGGLE_SERVO event moves the servo its parameter names (the PWM channel: 1
// left brow, 2 right brow, 4 dunk) to its other position; HW_SET_SERVO to a given one.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

// Servo numbers carried by HW_TOGGLE_SERVO.
constexpr uint16_t kServoBrowL = 1;
constexpr uint16_t kServoBrowR = 2;
constexpr uint16_t kServoDunk = 4;

// HW_SET_SERVO puts a servo in one of its two positions, whatever position it is in:
// position 1 is where the first toggle after start-up takes it (the dunk servo out,
// 2250 us), position 0 where the next takes it back (the dunk servo at rest, 500 us).
// Later toggles go on from the position set.
constexpr uint16_t kServoPositionRest = 0;
constexpr uint16_t kServoPositionOut = 1;
constexpr ES_Event_t ServoPositionEvent(uint16_t servo, uint16_t position) {
  return ES_Event_t{HW_SET_SERVO, static_cast<uint16_t>(servo | position << 8)};
}

bool InitServoService(uint8_t Priority);
bool PostServoService(ES_Event_t ThisEvent);
// A servo move: kept and posted again while the queue is full.
bool PostServoServiceKept(ES_Event_t ThisEvent);
ES_Event_t RunServoService(ES_Event_t ThisEvent);
