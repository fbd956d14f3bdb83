// What the leader board's image carries besides its code: the configuration words and
// the interrupt map.
#include "BeaconService.h"
#include "ES_Port.h"
#include "SPIQueryLeaderService.h"
#include "pic32/image.h"
#include "pic32/port.h"
#include "pic32/vectors.h"
#include "terminal.h"

// DEVCFG3: PPS and PMD reconfigurable. DEVCFG2: FRC / 2 x 20 / 2 = 40 MHz SYSCLK.
// DEVCFG1: FRC with PLL, PBCLK = SYSCLK / 2, watchdog, CLKO, primary and secondary
// oscillators off (RA2 to RA4 are I/O). DEVCFG0: JTAG off, debugging on PGEC1/PGED1.
PIC32_DEVICE_CONFIG({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu});

namespace {

constexpr uint8_t kCoreTimerVector = pic32::vectors::kCoreTimer;
constexpr uint8_t kCoreTimerPriority = 3;  // IPC0.CTIP, set by the tick's start

// Every other vector resets the processor. The tick's and the capture's handlers are
// short leaves: on the chip they run masked, with only the registers such a handler
// changes saved (the capture at level 7 runs masked anyway).
constexpr pic32::InterruptBinding kInterruptMap[] = {
    {kCoreTimerVector, kCoreTimerPriority, _HW_SysTickIntHandler, pic32::HandlerFrame::kLeaf},
    {kTimer3Vector, kTimer3Priority, Timer3Handler},
    {kIC3Vector, kIC3Priority, IC3Handler, pic32::HandlerFrame::kLeaf},
    {kSPI1Vector, kSPI1Priority, _HW_SPI1Handler},
    {kTerminalVector, kTerminalTxPriority, Terminal_TxHandler},
};

}  // namespace

PIC32_INTERRUPT_MAP(kInterruptMap);
