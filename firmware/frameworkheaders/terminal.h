// Console UART 1: set-up and single-byte operations.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "pic32/vectors.h"

// 116,279 baud 8N1 on RB7 (TX) and RB6 (RX), and the C library's console bound to it.
void Terminal_HWInit(void);
// UART 1's interrupt vector, and the level of its transmit interrupt: the lowest, as
// console text may wait for everything else.
constexpr uint8_t kTerminalVector = pic32::vectors::kUart1;
constexpr uint8_t kTerminalTxPriority = 1;
// From now on the console's output (Terminal_WriteByte, puts, printf) goes through a
// buffer that the transmit interrupt empties whenever interrupts are enabled, so
// writers never wait; text that does not fit is dropped a line at a time, with a line
// that says how much (pic32/console.h). The image binds Terminal_TxHandler to
// kTerminalVector at kTerminalTxPriority.
void Terminal_UseTxInterrupt(void);
void Terminal_TxHandler(void);
// Returns once the byte is in the transmit buffer: the RAM buffer once
// Terminal_UseTxInterrupt has run and interrupts are enabled, else the UART's FIFO
// (waiting only while it is full).
void Terminal_WriteByte(uint8_t txByte);
// Waits for a received byte and returns it; clears a receive overrun on the way.
uint8_t Terminal_ReadByte(void);
// True when a received byte is waiting; a byte with a framing error is thrown away.
bool Terminal_IsRxData(void);
