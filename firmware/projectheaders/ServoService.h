// The three hobby servos (left brow, right brow, dunk) on 50 Hz output-compare PWM.
// Each HW_TOGGLE_SERVO event moves the servo its parameter names (the PWM channel: 1
// left brow, 2 right brow, 4 dunk) to its other position.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

// Servo numbers carried by HW_TOGGLE_SERVO.
constexpr uint16_t kServoBrowL = 1;
constexpr uint16_t kServoBrowR = 2;
constexpr uint16_t kServoDunk = 4;

bool InitServoService(uint8_t Priority);
bool PostServoService(ES_Event_t ThisEvent);
ES_Event_t RunServoService(ES_Event_t ThisEvent);
