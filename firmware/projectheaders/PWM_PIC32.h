// PWM on the five output compare units: Timer 2 (or Timer 3) as time base, a channel
// per unit (1 to 5 = OC1 to OC5), pin routing through peripheral pin select, duty and
// pulse width. Every operation returns false, changing nothing, for bad arguments.
#pragma once

#include <stdbool.h>
#include <stdint.h>

enum WhichTimer_t : uint8_t { _Timer2_ = 0, _Timer3_ = 1 };

// The remappable pins in pin order; each selects the output-select register of the
// same pin. PWM_RPB12 is in no channel's list (RB12 is not remappable).
enum PWM_PinMap_t : uint8_t {
  PWM_RPA0, PWM_RPA1, PWM_RPA2, PWM_RPA3, PWM_RPA4,
  PWM_RPB0, PWM_RPB1, PWM_RPB2, PWM_RPB3, PWM_RPB4, PWM_RPB5, PWM_RPB6, PWM_RPB7,
  PWM_RPB8, PWM_RPB9, PWM_RPB10, PWM_RPB11, PWM_RPB12, PWM_RPB13, PWM_RPB14, PWM_RPB15
};

// Timer 2 at 1:8 (2,500,000 counts per second), period 50,000 (20 ms), channels 1 to
// HowMany (1 to 5) in PWM mode on Timer 2 with zero duty. Must come first: until it
// succeeds every operation that takes a channel is refused.
bool PWMSetup_BasicConfig(uint8_t HowMany);
// Period = 2,500,000 / reqFreq counts; 39 to 25,000 Hz (below 39 Hz the period does
// not fit the 16-bit period register).
bool PWMSetup_SetFreqOnTimer(uint16_t reqFreq, WhichTimer_t WhichTimer);
// reqPeriod: 100 counts or more.
bool PWMSetup_SetPeriodOnTimer(uint16_t reqPeriod, WhichTimer_t WhichTimer);
bool PWMSetup_AssignChannelToTimer(uint8_t whichChannel, WhichTimer_t whichTimer);
bool PWMSetup_MapChannelToOutputPin(uint8_t WhichChannel, PWM_PinMap_t WhichPin);
// dutyCycle in percent, 0 to 100; takes effect from the next period.
bool PWMOperate_SetDutyOnChannel(uint8_t dutyCycle, uint8_t whichChannel);
// NewPW in timer counts, up to the channel's period; takes effect from the next period.
bool PWMOperate_SetPulseWidthOnChannel(uint16_t NewPW, uint8_t whichChannel);

// True for channel 0 and channels above the configured count (all of them before
// PWMSetup_BasicConfig).
bool IsChannelIllegal(uint8_t whichChannel);
// True when the pin is one of the five the chip allows for the channel (channels 1-5).
bool IsPinLegalForChannel(PWM_PinMap_t WhichPin, uint8_t WhichChannel);
