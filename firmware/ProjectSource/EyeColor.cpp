// The eye LEDs, driven through the set and clear aliases of LATA so that each pin is
// written on its own and the other latch bits keep their values.
#include "EyeColor.h"

#include "PIC32_Port_HAL.h"
#include "board/pin_map.h"
#include "pic32/registers.h"

using namespace pic32;

namespace {

constexpr board::PinAssignment kRedPin = board::PinOf(board::Signal::kRedEyes);
constexpr board::PinAssignment kBluePin = board::PinOf(board::Signal::kBlueEyes);
static_assert(kRedPin.port == board::Port::kA && kBluePin.port == board::Port::kA, "the eyes are on port A");

constexpr uint32_t kRedMask = board::MaskOf(board::Signal::kRedEyes);
constexpr uint32_t kBlueMask = board::MaskOf(board::Signal::kBlueEyes);

}  // namespace

void InitEyeColors(void) {
  PortSetup_ConfigureDigitalOutputs(_Port_A, static_cast<PortSetup_Pin_t>(kBlueMask));
  PortSetup_ConfigureDigitalOutputs(_Port_A, static_cast<PortSetup_Pin_t>(kRedMask));
}

void ChangeEyeColor(EyeColor_t color) {
  switch (color) {
    case RED:
      LATACLR = kBlueMask;
      LATASET = kRedMask;
      break;
    case BLUE:
      LATASET = kBlueMask;
      LATACLR = kRedMask;
      break;
    default:
      break;
  }
}

void TurnOffEyeColor(void) {
  LATACLR = kBlueMask;
  LATACLR = kRedMask;
}
