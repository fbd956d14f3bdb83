// Follower link: SPI 1 set-up, a query byte every 100 ms so that the follower can
// answer, and the receive handler that reads every answer.
#include "SPIQueryLeaderService.h"

#include <stdio.h>

#include "ES_Framework.h"
#include "LeaderService.h"
#include "PIC32_SPI_HAL.h"
#include "board/pin_map.h"
#include "pic32/cpu.h"
#include "pic32/registers.h"

using namespace pic32;

namespace {

constexpr uint8_t kQueryTimer = 15;
constexpr uint16_t kQueryPeriodMs = 100;
constexpr uint32_t kBitTimeNs = 1100;  // 909.09 kHz from the 20 MHz peripheral clock
constexpr uint32_t kRxNotEmpty = 1;    // SRXISEL: interrupt while the receive buffer holds a byte

// The SPI library's pin for a board signal (RPA0-RPA4, then RPB0-RPB15).
constexpr SPI_PinMap_t SpiPinOf(board::Signal signal) {
  const board::PinAssignment& pin = board::PinOf(signal);
  return static_cast<SPI_PinMap_t>(pin.port == board::Port::kA ? pin.bit : SPI_RPB0 + pin.bit);
}
static_assert(board::PinOf(board::Signal::kFollowerClock).port == board::Port::kB &&
                  board::PinOf(board::Signal::kFollowerClock).bit == 14,
              "SCK1 is the module's fixed pin RB14, which SPISetup_SetLeader sets up");

uint8_t MyPriority;
uint8_t ByteReceived;  // the receive handler's alone

// Module off from the first step to the last.
void InitSPI(void) {
  SPISetup_BasicConfig(SPI_SPI1);
  SPISetup_SetLeader(SPI_SPI1, SPI_SMP_MID);
  SPISetup_MapSSOutput(SPI_SPI1, SpiPinOf(board::Signal::kFollowerSelect));
  SPISetup_MapSDOutput(SPI_SPI1, SpiPinOf(board::Signal::kFollowerDataOut));
  SPISetup_MapSDInput(SPI_SPI1, SpiPinOf(board::Signal::kFollowerDataIn));
  (void)SPI1BUF.Read();  // empty the receive buffer
  SPI1STATCLR = SPI1STATbits.SPIROV.mask();
  SPISetEnhancedBuffer(SPI_SPI1, true);
  SPISetup_SetBitTime(SPI_SPI1, kBitTimeNs);
  SPISetup_SetXferWidth(SPI_SPI1, SPI_8BIT);
  SPISetup_SetActiveEdge(SPI_SPI1, SPI_FIRST_EDGE);
  // The library writes the enumerator into CKP as it is: SPI_CLK_LO (1) makes the clock
  // idle high, which with CKE = 0 is SPI mode 3.
  SPISetup_SetClockIdleState(SPI_SPI1, SPI_CLK_LO);
  SPI1CONbits.SRXISEL = kRxNotEmpty;
  IPC7bits.SPI1IP = kSPI1Priority;
  IFS1CLR = IFS1bits.SPI1RXIF.mask();
  IEC1SET = IEC1bits.SPI1RXIE.mask();
  SPISetup_EnableSPI(SPI_SPI1);
}

void Query(void) {
  SPIOperate_SPI1_Send8(CMD_NO_EVENT);
  ES_Timer_InitTimer(kQueryTimer, kQueryPeriodMs);
}

}  // namespace

bool InitSPIQueryLeaderService(uint8_t Priority) {
  MyPriority = Priority;
  InitSPI();
  puts("Initializing SPI Query Leader Service...\r");
  cpu::EnableInterrupts();
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostSPIQueryLeaderService(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

ES_Event_t RunSPIQueryLeaderService(ES_Event_t ThisEvent) {
  // Only timer 15 posts timeouts here.
  if (ThisEvent.EventType == ES_INIT || ThisEvent.EventType == ES_TIMEOUT) Query();
  return ES_Event_t{ES_NO_EVENT, 0};
}

void _HW_SPI1Handler(void) {
  // Masked for the whole body; the state found on entry (enabled, since the interrupt
  // was taken) is put back at the end.
  const cpu::InterruptState saved = cpu::DisableInterrupts();
  do {
    ByteReceived = static_cast<uint8_t>(SPI1BUF.Read());
    if (ByteReceived == REPLY_TARGETREACHED) PostLeaderServiceKept(ES_Event_t{HW_TARGETREACHED, 0});
  } while (SPI1STATbits.SPIRBE == 0);
  // Only now, with the buffer empty: the request follows "buffer not empty", so a flag
  // cleared before the read would be set again at once and enter the handler a second
  // time for the same byte. A byte that arrives after the last read sets it again.
  IFS1CLR = IFS1bits.SPI1RXIF.mask();
  cpu::RestoreInterrupts(saved);
}
