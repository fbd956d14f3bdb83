// UART 1 as the board's console: TX on RB7, RX on RB6, 8N1 at 116,279 baud
// (U1BRG = 42 with BRGH = 1 at PBCLK 20 MHz). Set up in the console driver's order.
#pragma once

#include <stdint.h>

#include "pic32/registers.h"

namespace console_uart {

constexpr uint32_t kRb6 = 1u << 6;
constexpr uint32_t kRb7 = 1u << 7;

inline void Init() {
  using namespace pic32;
  ANSELBCLR = kRb6 | kRb7;
  LATBSET = kRb7;  // the line idles high before the pin becomes an output
  TRISBCLR = kRb7;
  TRISBSET = kRb6;
  RPB7R = 1;  // U1TX
  U1RXR = 1;  // RPB6
  U1MODEbits.ON = 0;
  U1MODEbits.BRGH = 1;
  U1STA = 0;
  U1BRG = 42;
  U1STAbits.UTXEN = 1;
  U1STAbits.URXEN = 1;
  U1MODEbits.ON = 1;
}

}  // namespace console_uart
