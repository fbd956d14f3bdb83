// SPI set-up and data operations through the data-sheet registers.
#include "PIC32_SPI_HAL.h"

#include "pic32/registers.h"

using pic32::Sfr;

namespace {

constexpr int kPinCount = 21;  // SPI_RPA0 to SPI_RPB15, the index range of the pin tables

// Output-select codes.
constexpr uint32_t kSS1Output = 3;
constexpr uint32_t kSS2Output = 4;
constexpr uint32_t kSDO1Output = 3;
constexpr uint32_t kSDO2Output = 4;

// RB12 is not remappable and has no output-select register. Its slot holds a handle to
// no register; no legal-pin table below contains SPI_RPB12 (checked at the end of this
// block), so the slot is never written.
constexpr Sfr kNoOutputSelect{0u};

constexpr Sfr outputMapRegisters[kPinCount] = {
    pic32::RPA0R,  pic32::RPA1R,  pic32::RPA2R,  pic32::RPA3R,  pic32::RPA4R,   pic32::RPB0R,  pic32::RPB1R,
    pic32::RPB2R,  pic32::RPB3R,  pic32::RPB4R,  pic32::RPB5R,  pic32::RPB6R,   pic32::RPB7R,  pic32::RPB8R,
    pic32::RPB9R,  pic32::RPB10R, pic32::RPB11R, kNoOutputSelect, pic32::RPB13R, pic32::RPB14R, pic32::RPB15R,
};

#define SPI_PORT_A_x5(reg) reg, reg, reg, reg, reg
#define SPI_PORT_B_x16(reg) reg, reg, reg, reg, reg, reg, reg, reg, reg, reg, reg, reg, reg, reg, reg, reg
constexpr Sfr setTRISRegisters[kPinCount] = {SPI_PORT_A_x5(pic32::TRISASET), SPI_PORT_B_x16(pic32::TRISBSET)};
constexpr Sfr clrTRISRegisters[kPinCount] = {SPI_PORT_A_x5(pic32::TRISACLR), SPI_PORT_B_x16(pic32::TRISBCLR)};
constexpr Sfr clrANSELRegisters[kPinCount] = {SPI_PORT_A_x5(pic32::ANSELACLR), SPI_PORT_B_x16(pic32::ANSELBCLR)};
#undef SPI_PORT_A_x5
#undef SPI_PORT_B_x16

constexpr uint32_t mapPinMap2BitPosn[kPinCount] = {
    1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4,                                      // RA0-RA4
    1u << 0, 1u << 1, 1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,      // RB0-RB7
    1u << 8, 1u << 9, 1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15,     // RB8-RB15
};

// The pin's number within its input-select group (INT1R, INT4R, SDI1R, SDI2R, SS1R, SS2R).
constexpr uint8_t mapPinMap2INTConst[kPinCount] = {
    0, 0, 0, 0, 2,           // RPA0-RPA4
    2, 2, 4, 1, 2, 1, 1, 4,  // RPB0-RPB7
    4, 4, 3, 3, 0, 3, 1, 3,  // RPB8-RPB15
};

// The pins that can carry a module's slave select: SS1 and INT4 (module 1), SS2 and
// INT1 (module 2) select exactly these, as outputs and as inputs.
constexpr SPI_PinMap_t LegalSSOutPins[2][5] = {
    {SPI_RPA0, SPI_RPB3, SPI_RPB4, SPI_RPB7, SPI_RPB15},
    {SPI_RPA3, SPI_RPB0, SPI_RPB9, SPI_RPB10, SPI_RPB14},
};

// Data out 1 and 2 can go to any of these pins; data in 1 and 2 each come from half of them.
constexpr SPI_PinMap_t LegalSDOxPins[] = {SPI_NO_PIN, SPI_RPA1, SPI_RPA2, SPI_RPA4, SPI_RPB1, SPI_RPB2,
                                          SPI_RPB5,   SPI_RPB6, SPI_RPB8, SPI_RPB11, SPI_RPB13};

// The input-select group of SDI1R and SDI2R: a code written for another pin would
// select a different pin of the module's group.
constexpr SPI_PinMap_t SDIGroupPins[2][5] = {
    {SPI_RPA1, SPI_RPB1, SPI_RPB5, SPI_RPB8, SPI_RPB11},
    {SPI_RPA2, SPI_RPA4, SPI_RPB2, SPI_RPB6, SPI_RPB13},
};

template <size_t N>
constexpr bool Contains(const SPI_PinMap_t (&pins)[N], SPI_PinMap_t pin) {
  for (SPI_PinMap_t p : pins) {
    if (p == pin) return true;
  }
  return false;
}
static_assert(!Contains(LegalSSOutPins[0], SPI_RPB12) && !Contains(LegalSSOutPins[1], SPI_RPB12) &&
                  !Contains(LegalSDOxPins, SPI_RPB12),
              "RPB12 has no output-select register: no table may offer it");

// SCK1 is fixed on RB14, SCK2 on RB15.
constexpr uint32_t kClockPinMask[2] = {1u << 14, 1u << 15};

struct ModuleRegisters {
  Sfr con;
  Sfr con2;
  Sfr brg;
  Sfr buf;
};
constexpr ModuleRegisters kModuleRegisters[2] = {
    {pic32::SPI1CON, pic32::SPI1CON2, pic32::SPI1BRG, pic32::SPI1BUF},
    {pic32::SPI2CON, pic32::SPI2CON2, pic32::SPI2BRG, pic32::SPI2BUF},
};

// The selected module; the module named last stays selected. Assigning a handle
// re-points it, it does not write the register.
Sfr pSPICON = pic32::SPI1CON;
Sfr pSPICON2 = pic32::SPI1CON2;
Sfr pSPIBRG = pic32::SPI1BRG;
Sfr pSPIBUF = pic32::SPI1BUF;

// Named fields of the selected module's control registers.
pic32::SPIxCONbits_t SPICONbits() { return pic32::SPIxCONbits_t{pSPICON.address()}; }
pic32::SPIxCON2bits_t SPICON2bits() { return pic32::SPIxCON2bits_t{pSPICON2.address()}; }

bool isSPI_ModuleLegal(SPI_Module_t WhichModule) { return WhichModule == SPI_SPI1 || WhichModule == SPI_SPI2; }

void selectModuleRegisters(SPI_Module_t WhichModule) {
  if (!isSPI_ModuleLegal(WhichModule)) return;
  const ModuleRegisters& selected = kModuleRegisters[WhichModule];
  pSPICON = selected.con;
  pSPICON2 = selected.con2;
  pSPIBRG = selected.brg;
  pSPIBUF = selected.buf;
}

// Callers check the module first, so the row exists.
bool isSS_OutputPinLegal(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin) {
  return WhichPin == SPI_NO_PIN || Contains(LegalSSOutPins[WhichModule], WhichPin);
}

bool isSDOPinLegal(SPI_PinMap_t WhichPin) { return Contains(LegalSDOxPins, WhichPin); }

bool isSDIPinOfModule(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin) {
  return WhichPin == SPI_NO_PIN || Contains(SDIGroupPins[WhichModule], WhichPin);
}

bool isLeader() { return SPICONbits().MSTEN != 0; }

// External interrupt 4 (module 1) or 1 (module 2) watches the slave-select pin for
// rising edges; only its flag is used, the interrupt stays disabled.
void watchSlaveSelectEdges(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin) {
  if (WhichModule == SPI_SPI1) {
    pic32::INTCONbits.INT4EP = 1;
    pic32::IFS0CLR = pic32::IFS0bits.INT4IF.mask();
    pic32::INT4R = mapPinMap2INTConst[WhichPin];
  } else {
    pic32::INTCONbits.INT1EP = 1;
    pic32::IFS0CLR = pic32::IFS0bits.INT1IF.mask();
    pic32::INT1R = mapPinMap2INTConst[WhichPin];
  }
}

}  // namespace

bool SPISetup_BasicConfig(SPI_Module_t WhichModule) {
  if (!isSPI_ModuleLegal(WhichModule)) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().ON = 0;
  SPICONbits().MCLKSEL = 0;  // bit clock from the peripheral bus clock
  SPICONbits().FRMEN = 0;
  SPICON2bits().AUDEN = 0;
  return true;
}

bool SPISetup_SetLeader(SPI_Module_t WhichModule, SPI_SamplePhase_t WhichPhase) {
  if (!isSPI_ModuleLegal(WhichModule) || WhichPhase > SPI_SMP_END) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().MSTEN = 1;
  pic32::TRISBCLR = kClockPinMask[WhichModule];  // the bus master drives the clock
  SPICONbits().SMP = WhichPhase;
  return true;
}

bool SPISetup_SetFollower(SPI_Module_t WhichModule) {
  if (!isSPI_ModuleLegal(WhichModule)) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().MSTEN = 0;
  // The clock comes from the bus master: a digital input, never driven by the port.
  pic32::TRISBSET = kClockPinMask[WhichModule];
  pic32::ANSELBCLR = kClockPinMask[WhichModule];
  return true;
}

bool SPISetup_SetBitTime(SPI_Module_t WhichModule, uint32_t SPI_ClkPeriodIn_ns) {
  // Below 100 ns the divisor would be -1; from 204,800 ns on it exceeds 2046.
  if (!isSPI_ModuleLegal(WhichModule) || SPI_ClkPeriodIn_ns < 100u || SPI_ClkPeriodIn_ns >= 204800u) return false;
  selectModuleRegisters(WhichModule);
  // Bit clock = 20 MHz / (2 x (BRG + 1)): a period of (BRG + 1) x 100 ns.
  pSPIBRG = SPI_ClkPeriodIn_ns / 100u - 1u;
  return true;
}

bool SPISetup_MapSSInput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin) {
  if (!isSPI_ModuleLegal(WhichModule) || !isSS_OutputPinLegal(WhichModule, WhichPin)) return false;
  selectModuleRegisters(WhichModule);
  if (isLeader()) return false;  // a slave-select input belongs to the follower role
  if (WhichPin == SPI_NO_PIN) {
    SPICONbits().SSEN = 0;  // transfers framed by the clock alone
    return true;
  }
  SPICONbits().SSEN = 1;
  setTRISRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];   // input
  clrANSELRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];  // digital
  if (WhichModule == SPI_SPI1) {
    pic32::SS1R = mapPinMap2INTConst[WhichPin];
  } else {
    pic32::SS2R = mapPinMap2INTConst[WhichPin];
  }
  watchSlaveSelectEdges(WhichModule, WhichPin);
  return true;
}

bool SPISetup_MapSSOutput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin) {
  if (!isSPI_ModuleLegal(WhichModule) || !isSS_OutputPinLegal(WhichModule, WhichPin)) return false;
  selectModuleRegisters(WhichModule);
  if (!isLeader()) return false;
  if (WhichPin == SPI_NO_PIN) {
    SPICONbits().MSSEN = 0;  // the module drives no slave-select line
    return true;
  }
  SPICONbits().MSSEN = 1;  // slave select driven around each transfer
  clrTRISRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];   // output
  clrANSELRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];  // digital
  outputMapRegisters[WhichPin] = WhichModule == SPI_SPI1 ? kSS1Output : kSS2Output;
  watchSlaveSelectEdges(WhichModule, WhichPin);
  return true;
}

bool SPISetup_MapSDInput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin) {
  if (!isSPI_ModuleLegal(WhichModule) || !isSDOPinLegal(WhichPin) || !isSDIPinOfModule(WhichModule, WhichPin)) {
    return false;
  }
  selectModuleRegisters(WhichModule);
  if (!isLeader()) return true;  // nothing to do outside the bus-master role
  if (WhichPin == SPI_NO_PIN) {
    SPICONbits().DISSDI = 1;  // data-in pin not used
    return true;
  }
  SPICONbits().DISSDI = 0;
  setTRISRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];   // input
  clrANSELRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];  // digital
  if (WhichModule == SPI_SPI1) {
    pic32::SDI1R = mapPinMap2INTConst[WhichPin];
  } else {
    pic32::SDI2R = mapPinMap2INTConst[WhichPin];
  }
  return true;
}

bool SPISetup_MapSDOutput(SPI_Module_t WhichModule, SPI_PinMap_t WhichPin) {
  if (!isSPI_ModuleLegal(WhichModule) || !isSDOPinLegal(WhichPin)) return false;
  selectModuleRegisters(WhichModule);
  if (!isLeader()) return false;
  if (WhichPin == SPI_NO_PIN) {
    SPICONbits().DISSDO = 1;  // data-out pin not used
    return true;
  }
  SPICONbits().DISSDO = 0;
  clrTRISRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];   // output
  clrANSELRegisters[WhichPin] = mapPinMap2BitPosn[WhichPin];  // digital
  outputMapRegisters[WhichPin] = WhichModule == SPI_SPI1 ? kSDO1Output : kSDO2Output;
  return true;
}

bool SPISetup_SetClockIdleState(SPI_Module_t WhichModule, SPI_Clock_t WhichState) {
  if (!isSPI_ModuleLegal(WhichModule) || WhichState > SPI_CLK_LO) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().CKP = WhichState;
  return true;
}

bool SPISetup_SetActiveEdge(SPI_Module_t WhichModule, SPI_ActiveEdge_t WhichEdge) {
  if (!isSPI_ModuleLegal(WhichModule) || WhichEdge > SPI_SECOND_EDGE) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().CKE = WhichEdge;
  return true;
}

bool SPISetup_SetXferWidth(SPI_Module_t WhichModule, SPI_XferWidth_t DataWidth) {
  if (!isSPI_ModuleLegal(WhichModule) || DataWidth > SPI_32BIT) return false;
  selectModuleRegisters(WhichModule);
  switch (DataWidth) {
    case SPI_8BIT:
      SPICONbits().MODE32 = 0;
      SPICONbits().MODE16 = 0;
      break;
    case SPI_16BIT:
      SPICONbits().MODE32 = 0;
      SPICONbits().MODE16 = 1;
      break;
    case SPI_32BIT:
      SPICONbits().MODE32 = 1;  // MODE16 does not matter with MODE32 = 1
      break;
  }
  return true;
}

bool SPISetEnhancedBuffer(SPI_Module_t WhichModule, bool IsEnhanced) {
  if (!isSPI_ModuleLegal(WhichModule)) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().ENHBUF = IsEnhanced ? 1u : 0u;
  return true;
}

bool SPISetup_DisableSPI(SPI_Module_t WhichModule) {
  if (!isSPI_ModuleLegal(WhichModule)) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().ON = 0;
  return true;
}

bool SPISetup_EnableSPI(SPI_Module_t WhichModule) {
  if (!isSPI_ModuleLegal(WhichModule)) return false;
  selectModuleRegisters(WhichModule);
  SPICONbits().ON = 1;
  return true;
}

void SPIOperate_SPI1_Send8(uint8_t TheData) { pic32::SPI1BUF = TheData; }
void SPIOperate_SPI1_Send16(uint16_t TheData) { pic32::SPI1BUF = TheData; }
void SPIOperate_SPI1_Send32(uint32_t TheData) { pic32::SPI1BUF = TheData; }

// Without a mapped slave-select pin no edge ever comes and these do not return.
void SPIOperate_SPI1_Send8Wait(uint8_t TheData) {
  SPIOperate_SPI1_Send8(TheData);
  while (!SPIOperate_HasSS1_Risen()) {
  }
}

void SPIOperate_SPI1_Send16Wait(uint16_t TheData) {
  SPIOperate_SPI1_Send16(TheData);
  while (!SPIOperate_HasSS1_Risen()) {
  }
}

void SPIOperate_SPI1_Send32Wait(uint32_t TheData) {
  SPIOperate_SPI1_Send32(TheData);
  while (!SPIOperate_HasSS1_Risen()) {
  }
}

uint32_t SPIOperate_ReadData(SPI_Module_t WhichModule) {
  if (!isSPI_ModuleLegal(WhichModule)) return 0;
  selectModuleRegisters(WhichModule);
  return pSPIBUF;
}

bool SPIOperate_HasSS1_Risen(void) {
  if (pic32::IFS0bits.INT4IF == 0) return false;
  pic32::IFS0CLR = pic32::IFS0bits.INT4IF.mask();
  return true;
}

bool SPIOperate_HasSS2_Risen(void) {
  if (pic32::IFS0bits.INT1IF == 0) return false;
  pic32::IFS0CLR = pic32::IFS0bits.INT1IF.mask();
  return true;
}
