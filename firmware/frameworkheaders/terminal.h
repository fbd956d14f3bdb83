// Console UART 1: set-up and single-byte operations.
#pragma once

#include <stdbool.h>
#include <stdint.h>

void Terminal_HWInit(void);
void Terminal_WriteByte(uint8_t txByte);
uint8_t Terminal_ReadByte(void);
bool Terminal_IsRxData(void);
