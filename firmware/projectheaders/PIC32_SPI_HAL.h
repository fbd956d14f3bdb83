// Driver for the two SPI modules: set-up one property at a time, every argument
// checked (false = refused, no register changed), and data operations on SPI 1.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// The values of several of these go into register bits as they are.
enum SPI_Module_t : uint8_t { SPI_SPI1 = 0, SPI_SPI2 = 1 };
enum SPI_SamplePhase_t : uint8_t { SPI_SMP_MID = 0, SPI_SMP_END = 1 };
// Written into CKP as is: SPI_CLK_LO (1) makes the clock idle high.
enum SPI_Clock_t : uint8_t { SPI_CLK_HI = 0, SPI_CLK_LO = 1 };
enum SPI_ActiveEdge_t : uint8_t { SPI_FIRST_EDGE = 0, SPI_SECOND_EDGE = 1 };
enum SPI_XferWidth_t : uint8_t { SPI_8BIT = 0, SPI_16BIT = 1, SPI_32BIT = 2 };

// The remappable pins in pin order (RPB12 is listed for the numbering only: it is not
// remappable and no operation accepts it), then "no pin".
enum SPI_PinMap_t : uint8_t {
  SPI_RPA0, SPI_RPA1, SPI_RPA2, SPI_RPA3, SPI_RPA4,
  SPI_RPB0, SPI_RPB1, SPI_RPB2, SPI_RPB3, SPI_RPB4, SPI_RPB5, SPI_RPB6, SPI_RPB7,
  SPI_RPB8, SPI_RPB9, SPI_RPB10, SPI_RPB11, SPI_RPB12, SPI_RPB13, SPI_RPB14, SPI_RPB15,
  SPI_NO_PIN
};

// -- set-up: configure with the module off, SPISetup_BasicConfig first and
// SPISetup_EnableSPI last; set the role before mapping pins.
bool SPISetup_BasicConfig(SPI_Module_t WhichModule);
bool SPISetup_SetLeader(SPI_Module_t WhichModule, SPI_SamplePhase_t WhichPhase);
bool SPISetup_SetFollower(SPI_Module_t WhichModule);
// Bit period in ns, rounded down to a multiple of 100 ns (20 MHz peripheral clock):
// 100 to 204,799 ns.
bool SPISetup_SetBitTime(SPI_Module_t WhichModule, uint32_t SPI_ClkPeriodIn_ns);
bool SPISetup_MapSSInput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin);
bool SPISetup_MapSSOutput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin);
bool SPISetup_MapSDInput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin);
bool SPISetup_MapSDOutput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin);
bool SPISetup_SetClockIdleState(SPI_Module_t WhichModule, SPI_Clock_t WhichState);
bool SPISetup_SetActiveEdge(SPI_Module_t WhichModule, SPI_ActiveEdge_t WhichEdge);
bool SPISetup_SetXferWidth(SPI_Module_t WhichModule, SPI_XferWidth_t DataWidth);
bool SPISetEnhancedBuffer(SPI_Module_t WhichModule, bool IsEnhanced);
bool SPISetup_DisableSPI(SPI_Module_t WhichModule);
bool SPISetup_EnableSPI(SPI_Module_t WhichModule);

// -- data: SPI 1 only, no checks. The Wait forms return once the slave-select line
// mapped with SPISetup_MapSSOutput (or MapSSInput) has risen after the transfer.
void SPIOperate_SPI1_Send8(uint8_t TheData);
void SPIOperate_SPI1_Send16(uint16_t TheData);
void SPIOperate_SPI1_Send32(uint32_t TheData);
void SPIOperate_SPI1_Send8Wait(uint8_t TheData);
void SPIOperate_SPI1_Send16Wait(uint16_t TheData);
void SPIOperate_SPI1_Send32Wait(uint32_t TheData);
// One word from the module's receive buffer; 0 (and nothing read) for an unknown module.
uint32_t SPIOperate_ReadData(SPI_Module_t WhichModule);
// True once per rising edge of slave select 1 / 2 (the edge flag is cleared).
bool SPIOperate_HasSS1_Risen(void);
bool SPIOperate_HasSS2_Risen(void);
