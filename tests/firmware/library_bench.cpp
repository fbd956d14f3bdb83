// Every operation of the SPI, PWM and port set-up libraries, exported under a C name so
// that a test can call them one by one on a chip and check the register trace. The
// image has no main loop of its own worth running: tests call in directly.
#include "PIC32_Port_HAL.h"
#include "PIC32_SPI_HAL.h"
#include "PWM_PIC32.h"
#include "pic32/cpu.h"
#include "probe.h"

extern "C" {

// SPI
FW_PROBE bool lib_SPISetup_BasicConfig(uint8_t m) { return SPISetup_BasicConfig(SPI_Module_t(m)); }
// The caller passes plain integers and needs none of the library's enum types. The cast does no
// range check, so each argument must be the numeric value of the enumerator meant; the library's
// bool answer goes back unchanged.
FW_PROBE bool lib_SPISetup_SetLeader(uint8_t m, uint8_t phase) {
  return SPISetup_SetLeader(SPI_Module_t(m), SPI_SamplePhase_t(phase));
}
FW_PROBE bool lib_SPISetup_SetFollower(uint8_t m) { return SPISetup_SetFollower(SPI_Module_t(m)); }
FW_PROBE bool lib_SPISetup_SetBitTime(uint8_t m, uint32_t ns) { return SPISetup_SetBitTime(SPI_Module_t(m), ns); }
// `pin` is read as an SPI_PinMap_t value. The PWM mapping further down casts to PWM_PinMap_t
// instead, so a number taken from one enum must not be reused for the other.
FW_PROBE bool lib_SPISetup_MapSSInput(uint8_t m, uint8_t pin) {
  return SPISetup_MapSSInput(SPI_Module_t(m), SPI_PinMap_t(pin));
}
FW_PROBE bool lib_SPISetup_MapSSOutput(uint8_t m, uint8_t pin) {
  return SPISetup_MapSSOutput(SPI_Module_t(m), SPI_PinMap_t(pin));
}
FW_PROBE bool lib_SPISetup_MapSDInput(uint8_t m, uint8_t pin) {
  return SPISetup_MapSDInput(SPI_Module_t(m), SPI_PinMap_t(pin));
}
FW_PROBE bool lib_SPISetup_MapSDOutput(uint8_t m, uint8_t pin) {
  return SPISetup_MapSDOutput(SPI_Module_t(m), SPI_PinMap_t(pin));
}
FW_PROBE bool lib_SPISetup_SetClockIdleState(uint8_t m, uint8_t state) {
  return SPISetup_SetClockIdleState(SPI_Module_t(m), SPI_Clock_t(state));
}
FW_PROBE bool lib_SPISetup_SetActiveEdge(uint8_t m, uint8_t edge) {
  return SPISetup_SetActiveEdge(SPI_Module_t(m), SPI_ActiveEdge_t(edge));
}
FW_PROBE bool lib_SPISetup_SetXferWidth(uint8_t m, uint8_t width) {
  return SPISetup_SetXferWidth(SPI_Module_t(m), SPI_XferWidth_t(width));
}
FW_PROBE bool lib_SPISetEnhancedBuffer(uint8_t m, bool on) { return SPISetEnhancedBuffer(SPI_Module_t(m), on); }
FW_PROBE bool lib_SPISetup_DisableSPI(uint8_t m) { return SPISetup_DisableSPI(SPI_Module_t(m)); }
FW_PROBE bool lib_SPISetup_EnableSPI(uint8_t m) { return SPISetup_EnableSPI(SPI_Module_t(m)); }
// The send wrappers take no module number and return nothing, so a test has to look at the
// registers to see what a call did.
FW_PROBE void lib_SPIOperate_SPI1_Send8(uint8_t data) { SPIOperate_SPI1_Send8(data); }
FW_PROBE void lib_SPIOperate_SPI1_Send16(uint16_t data) { SPIOperate_SPI1_Send16(data); }
FW_PROBE void lib_SPIOperate_SPI1_Send32(uint32_t data) { SPIOperate_SPI1_Send32(data); }
FW_PROBE void lib_SPIOperate_SPI1_Send8Wait(uint8_t data) { SPIOperate_SPI1_Send8Wait(data); }
FW_PROBE void lib_SPIOperate_SPI1_Send16Wait(uint16_t data) { SPIOperate_SPI1_Send16Wait(data); }
FW_PROBE void lib_SPIOperate_SPI1_Send32Wait(uint32_t data) { SPIOperate_SPI1_Send32Wait(data); }
// One 32-bit result serves every transfer width; a test that sent 8 or 16 bits compares against
// the zero-extended value or masks it first.
FW_PROBE uint32_t lib_SPIOperate_ReadData(uint8_t m) { return SPIOperate_ReadData(SPI_Module_t(m)); }
FW_PROBE bool lib_SPIOperate_HasSS1_Risen() { return SPIOperate_HasSS1_Risen(); }
FW_PROBE bool lib_SPIOperate_HasSS2_Risen() { return SPIOperate_HasSS2_Risen(); }

// PWM
FW_PROBE bool lib_PWMSetup_BasicConfig(uint8_t how_many) { return PWMSetup_BasicConfig(how_many); }
// The frequency is a 16-bit number, so 65535 is the highest a caller can ask for; a larger
// argument would be cut to its low 16 bits before the library sees it.
FW_PROBE bool lib_PWMSetup_SetFreqOnTimer(uint16_t hz, uint8_t timer) {
  return PWMSetup_SetFreqOnTimer(hz, WhichTimer_t(timer));
}
FW_PROBE bool lib_PWMSetup_SetPeriodOnTimer(uint16_t counts, uint8_t timer) {
  return PWMSetup_SetPeriodOnTimer(counts, WhichTimer_t(timer));
}
FW_PROBE bool lib_PWMSetup_AssignChannelToTimer(uint8_t channel, uint8_t timer) {
  return PWMSetup_AssignChannelToTimer(channel, WhichTimer_t(timer));
}
FW_PROBE bool lib_PWMSetup_MapChannelToOutputPin(uint8_t channel, uint8_t pin) {
  return PWMSetup_MapChannelToOutputPin(channel, PWM_PinMap_t(pin));
}
// The value comes first and the channel second, the reverse of the channel-first set-up calls
// above. Both are uint8_t here, so swapped arguments compile without a warning: duty 50 on channel
// 1 is (50, 1).
FW_PROBE bool lib_PWMOperate_SetDutyOnChannel(uint8_t duty, uint8_t channel) {
  return PWMOperate_SetDutyOnChannel(duty, channel);
}
FW_PROBE bool lib_PWMOperate_SetPulseWidthOnChannel(uint16_t width, uint8_t channel) {
  return PWMOperate_SetPulseWidthOnChannel(width, channel);
}
FW_PROBE bool lib_IsChannelIllegal(uint8_t channel) { return IsChannelIllegal(channel); }
FW_PROBE bool lib_IsPinLegalForChannel(uint8_t pin, uint8_t channel) {
  return IsPinLegalForChannel(PWM_PinMap_t(pin), channel);
}

// Port set-up
#define LIB_PORT_OPERATION(name) \
  FW_PROBE bool lib_##name(uint8_t port, uint32_t pins) { return name(PortSetup_Port_t(port), PortSetup_Pin_t(pins)); }
// Each use defines a whole function, which is why no semicolon follows: this one becomes
// lib_PortSetup_ConfigureDigitalOutputs(port, pins). The macro argument is both the suffix of the
// exported name and the library function called, so it must match the library's spelling exactly.
LIB_PORT_OPERATION(PortSetup_ConfigureDigitalOutputs)
LIB_PORT_OPERATION(PortSetup_ConfigureDigitalInputs)
LIB_PORT_OPERATION(PortSetup_ConfigureAnalogInputs)
LIB_PORT_OPERATION(PortSetup_ConfigurePullUps)
LIB_PORT_OPERATION(PortSetup_ConfigurePullDowns)
LIB_PORT_OPERATION(PortSetup_ConfigureOpenDrain)
LIB_PORT_OPERATION(PortSetup_ConfigureChangeNotification)
#undef LIB_PORT_OPERATION

}  // extern "C"

// Sets nothing up, so a test must itself make the set-up calls an operation depends on, in the
// right order.
int main() {
  for (;;) pic32::cpu::Nop();
}
