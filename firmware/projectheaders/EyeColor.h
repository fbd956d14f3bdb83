// The eye LEDs: red on one pin of port A, blue on another, lit while the pin is high.
#pragma once

#include <stdint.h>

enum EyeColor_t : uint8_t { RED = 0, BLUE = 1 };

// Makes both LED pins digital outputs; their levels are left as they are.
void InitEyeColors(void);
// Lights one colour and darkens the other; any other value changes nothing.
void ChangeEyeColor(EyeColor_t color);
void TurnOffEyeColor(void);
