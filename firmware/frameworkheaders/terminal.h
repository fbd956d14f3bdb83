// Console UART 1: set-up and single-byte operations.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// 116,279 baud 8N1 on RB7 (TX) and RB6 (RX), and the C library's console bound to it.
void Terminal_HWInit(void);
// Returns once the byte is in the transmit buffer (waits only while it is full).
void Terminal_WriteByte(uint8_t txByte);
// Waits for a received byte and returns it; clears a receive overrun on the way.
uint8_t Terminal_ReadByte(void);
// True when a received byte is waiting; a byte with a framing error is thrown away.
bool Terminal_IsRxData(void);
