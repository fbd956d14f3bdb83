// PWM through the output compare units, Timers 2 and 3 and peripheral pin select.
#include "PWM_PIC32.h"

#include "pic32/registers.h"

using pic32::Sfr;

namespace {

constexpr int kChannelCount = 5;
constexpr int kPinCount = 21;  // PWM_RPA0 to PWM_RPB15

// Timer 2 after PWMSetup_BasicConfig: 20 MHz / 8 = 2,500,000 counts per second.
constexpr uint32_t kCountsPerSecond = 2500000u;
constexpr uint32_t kPrescale1To8 = 3;
constexpr uint32_t kDefaultPeriod = 50000u;  // 20 ms
constexpr uint32_t kPwmNoFault = 6;          // OCM = 110
constexpr uint16_t kMinPeriod = 100;
constexpr uint16_t kMinFreq = 24;
constexpr uint16_t kMaxFreq = 25000;

int8_t MaxConfiguredChannel = -1;

// Tables by channel - 1.
constexpr Sfr ChannelTo_pControlReg[kChannelCount] = {pic32::OC1CON, pic32::OC2CON, pic32::OC3CON, pic32::OC4CON,
                                                      pic32::OC5CON};
constexpr Sfr ChannelTo_pOCRS_Reg[kChannelCount] = {pic32::OC1RS, pic32::OC2RS, pic32::OC3RS, pic32::OC4RS,
                                                    pic32::OC5RS};
constexpr Sfr ChannelTo_pOCR_Reg[kChannelCount] = {pic32::OC1R, pic32::OC2R, pic32::OC3R, pic32::OC4R, pic32::OC5R};
// The period register of each channel's time base.
Sfr ChannelTo_pTimer[kChannelCount] = {pic32::PR2, pic32::PR2, pic32::PR2, pic32::PR2, pic32::PR2};

constexpr PWM_PinMap_t LegalOutPins[kChannelCount][5] = {
    {PWM_RPA0, PWM_RPB3, PWM_RPB4, PWM_RPB7, PWM_RPB15},   // OC1
    {PWM_RPA1, PWM_RPB1, PWM_RPB5, PWM_RPB8, PWM_RPB11},   // OC2
    {PWM_RPA3, PWM_RPB0, PWM_RPB9, PWM_RPB10, PWM_RPB14},  // OC3
    {PWM_RPA2, PWM_RPA4, PWM_RPB2, PWM_RPB6, PWM_RPB13},   // OC4
    {PWM_RPA2, PWM_RPA4, PWM_RPB2, PWM_RPB6, PWM_RPB13},   // OC5
};

// Output-select code of OC1 to OC5.
constexpr uint32_t mapChannel2PinSelConst[kChannelCount] = {5, 5, 5, 5, 6};

// RB12 is not remappable and has no output-select register: its slot holds a handle to
// no register, never written because no row of LegalOutPins offers PWM_RPB12.
constexpr Sfr kNoOutputSelect{0u};

constexpr Sfr outputMapRegisters[kPinCount] = {
    pic32::RPA0R,  pic32::RPA1R,  pic32::RPA2R,  pic32::RPA3R,  pic32::RPA4R,   pic32::RPB0R,  pic32::RPB1R,
    pic32::RPB2R,  pic32::RPB3R,  pic32::RPB4R,  pic32::RPB5R,  pic32::RPB6R,   pic32::RPB7R,  pic32::RPB8R,
    pic32::RPB9R,  pic32::RPB10R, pic32::RPB11R, kNoOutputSelect, pic32::RPB13R, pic32::RPB14R, pic32::RPB15R,
};

constexpr bool NoRowOffers(PWM_PinMap_t pin) {
  for (const auto& row : LegalOutPins) {
    for (PWM_PinMap_t p : row) {
      if (p == pin) return false;
    }
  }
  return true;
}
static_assert(NoRowOffers(PWM_RPB12), "RPB12 has no output-select register: no channel may offer it");

pic32::OCxCONbits_t OCCONbits(uint8_t channel) {
  return pic32::OCxCONbits_t{ChannelTo_pControlReg[channel - 1].address()};
}

bool IsTimerLegal(WhichTimer_t timer) { return timer == _Timer2_ || timer == _Timer3_; }

}  // namespace

bool IsChannelIllegal(uint8_t whichChannel) {
  return whichChannel == 0 || static_cast<int>(whichChannel) > MaxConfiguredChannel;
}

bool IsPinLegalForChannel(PWM_PinMap_t WhichPin, uint8_t WhichChannel) {
  if (WhichChannel == 0 || WhichChannel > kChannelCount) return false;  // no such row
  for (PWM_PinMap_t pin : LegalOutPins[WhichChannel - 1]) {
    if (pin == WhichPin) return true;
  }
  return false;
}

bool PWMSetup_BasicConfig(uint8_t HowMany) {
  if (HowMany == 0 || HowMany > kChannelCount) return false;
  MaxConfiguredChannel = static_cast<int8_t>(HowMany);

  // Time base off while it is set up.
  pic32::T2CONbits.ON = 0;
  pic32::T2CONbits.TCS = 0;  // internal peripheral clock
  pic32::T2CONbits.TCKPS = kPrescale1To8;
  pic32::PR2 = kDefaultPeriod;

  for (uint8_t channel = 1; channel <= HowMany; ++channel) {
    OCCONbits(channel).ON = 0;
    OCCONbits(channel).OCTSEL = 0;  // Timer 2
    OCCONbits(channel).OCM = kPwmNoFault;
    ChannelTo_pOCRS_Reg[channel - 1] = 0;
    ChannelTo_pOCR_Reg[channel - 1] = 0;
    OCCONbits(channel).ON = 1;
    // The duty arithmetic follows the unit's time base, now Timer 2 again.
    ChannelTo_pTimer[channel - 1] = pic32::PR2;
  }

  pic32::T2CONbits.ON = 1;
  return true;
}

bool PWMSetup_SetFreqOnTimer(uint16_t reqFreq, WhichTimer_t WhichTimer) {
  if (!IsTimerLegal(WhichTimer) || reqFreq < kMinFreq || reqFreq > kMaxFreq) return false;
  const uint32_t period = kCountsPerSecond / reqFreq;
  if (period > 0xFFFFu) return false;  // 24 to 38 Hz: too long for the 16-bit period
  (void)PWMSetup_SetPeriodOnTimer(static_cast<uint16_t>(period), WhichTimer);
  return true;
}

bool PWMSetup_SetPeriodOnTimer(uint16_t reqPeriod, WhichTimer_t WhichTimer) {
  if (reqPeriod < kMinPeriod || !IsTimerLegal(WhichTimer)) return false;
  if (WhichTimer == _Timer2_) {
    pic32::PR2 = reqPeriod;
  } else {
    pic32::PR3 = reqPeriod;
  }
  return true;
}

bool PWMSetup_AssignChannelToTimer(uint8_t whichChannel, WhichTimer_t whichTimer) {
  if (IsChannelIllegal(whichChannel) || !IsTimerLegal(whichTimer)) return false;
  // The unit stays on while its time base changes.
  if (whichTimer == _Timer2_) {
    ChannelTo_pTimer[whichChannel - 1] = pic32::PR2;
    OCCONbits(whichChannel).OCTSEL = 0;
  } else {
    ChannelTo_pTimer[whichChannel - 1] = pic32::PR3;
    OCCONbits(whichChannel).OCTSEL = 1;
  }
  return true;
}

bool PWMSetup_MapChannelToOutputPin(uint8_t WhichChannel, PWM_PinMap_t WhichPin) {
  if (MaxConfiguredChannel == -1 || IsChannelIllegal(WhichChannel) || !IsPinLegalForChannel(WhichPin, WhichChannel)) {
    return false;
  }
  outputMapRegisters[WhichPin] = mapChannel2PinSelConst[WhichChannel - 1];
  return true;
}

bool PWMOperate_SetDutyOnChannel(uint8_t dutyCycle, uint8_t whichChannel) {
  if (IsChannelIllegal(whichChannel) || dutyCycle > 100) return false;
  const uint32_t period = ChannelTo_pTimer[whichChannel - 1];
  uint32_t compare;
  if (dutyCycle == 0) {
    compare = 0;
  } else if (dutyCycle == 100) {
    compare = period + 1;  // beyond the period: the output never goes low
  } else {
    compare = (period * dutyCycle) / 100u;
  }
  ChannelTo_pOCRS_Reg[whichChannel - 1] = compare;
  return true;
}

bool PWMOperate_SetPulseWidthOnChannel(uint16_t NewPW, uint8_t whichChannel) {
  if (IsChannelIllegal(whichChannel)) return false;
  if (NewPW > ChannelTo_pTimer[whichChannel - 1]) return false;  // a width equal to the period is accepted
  ChannelTo_pOCRS_Reg[whichChannel - 1] = NewPW;
  return true;
}
