// The board's configuration words: FRC through the PLL to 40 MHz, PBCLK 20 MHz.
#include "pic32/port.h"

PIC32_DEVICE_CONFIG({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu});
