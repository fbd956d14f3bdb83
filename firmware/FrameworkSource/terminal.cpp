#include "terminal.h"

#include "board/pin_map.h"
#include "pic32/console.h"
#include "pic32/registers.h"

using namespace pic32;

namespace {

constexpr uint32_t kRxPin = board::MaskOf(board::Signal::kConsoleRx);
constexpr uint32_t kTxPin = board::MaskOf(board::Signal::kConsoleTx);
// The pin select below is that of RB7 and RB6.
static_assert(board::PinOf(board::Signal::kConsoleTx).port == board::Port::kB &&
                  board::PinOf(board::Signal::kConsoleTx).bit == 7 &&
                  board::PinOf(board::Signal::kConsoleRx).port == board::Port::kB &&
                  board::PinOf(board::Signal::kConsoleRx).bit == 6,
              "RPB7R and the RPB6 code take the console's pins");
constexpr uint32_t kRpb7rU1tx = 1;  // output function code of U1TX
constexpr uint32_t kU1rxrRpb6 = 1;  // input pin code of RPB6
// 20 MHz / (4 x (42 + 1)) = 116,279 baud with the x4 baud clock.
constexpr uint32_t kBaudDivisor = 42;

}  // namespace

void Terminal_HWInit(void) {
  // Pins first, TX latched high so the line idles before the pin turns output; then
  // the UART off, configured, its transmitter and receiver enabled, and on last.
  ANSELBCLR = kRxPin | kTxPin;
  LATBSET = kTxPin;
  TRISBCLR = kTxPin;
  TRISBSET = kRxPin;
  RPB7R = kRpb7rU1tx;
  U1RXR = kU1rxrRpb6;
  U1MODECLR = U1MODEbits.ON.mask();
  U1MODESET = U1MODEbits.BRGH.mask();
  U1STA = 0;
  U1BRG = kBaudDivisor;
  console::SelectUart(console::kUart1);
  U1STASET = U1STAbits.UTXEN.mask();
  U1STASET = U1STAbits.URXEN.mask();
  U1MODESET = U1MODEbits.ON.mask();
}

void Terminal_UseTxInterrupt(void) { console::UseTransmitInterrupt(kTerminalTxPriority); }

void Terminal_TxHandler(void) { console::TransmitInterrupt(); }

void Terminal_WriteByte(uint8_t txByte) { console::WriteByte(txByte); }

uint8_t Terminal_ReadByte(void) {
  while (U1STAbits.URXDA == 0) {
  }
  // The byte is taken before OERR is cleared: clearing it empties the receive buffer.
  const uint8_t byte = static_cast<uint8_t>(U1RXREG & 0xFFu);
  if (U1STAbits.OERR != 0) U1STACLR = U1STAbits.OERR.mask();
  return byte;
}

bool Terminal_IsRxData(void) {
  const uint32_t status = U1STA;
  if ((status & U1STAbits.FERR.mask()) != 0) {
    static_cast<void>(U1RXREG.Read());  // the byte at the top carries the error: drop it
    return false;
  }
  return (status & U1STAbits.URXDA.mask()) != 0;
}
