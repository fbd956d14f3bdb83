// A console firmware for the simulator's own checks: brings UART 1 up as the board
// does (116,279 baud on RB7/RB6), prints a banner, then echoes every received byte and
// prints a dot each second from the core-timer tick.
#include "pic32/cpu.h"
#include "pic32/registers.h"
#include "pic32/vectors.h"
#include "probe.h"

using namespace pic32;

namespace {

volatile uint32_t ticks = 0;

void Tick() {
  IFS0CLR = IFS0bits.CTIF.mask();
  cpu::WriteCompare(cpu::ReadCompare() + 20000u);
  ticks = ticks + 1;
}
constexpr InterruptBinding kInterruptMap[] = {{vectors::kCoreTimer, 3, Tick}};

void Put(char c) {
  while (U1STAbits.UTXBF) {
  }
  U1TXREG = static_cast<uint8_t>(c);
}

void Print(const char* text) {
  while (*text != '\0') Put(*text++);
}

}  // namespace

PIC32_INTERRUPT_MAP(kInterruptMap);

int main() {
  ANSELBCLR = (1u << 6) | (1u << 7);
  LATBSET = 1u << 7;
  TRISBCLR = 1u << 7;
  TRISBSET = 1u << 6;
  RPB7R = 1;
  U1RXR = 1;
  U1MODEbits.ON = 0;
  U1MODEbits.BRGH = 1;
  U1STA = 0;
  U1BRG = 42;
  U1STAbits.UTXEN = 1;
  U1STAbits.URXEN = 1;
  U1MODEbits.ON = 1;

  cpu::WriteCompare(cpu::ReadCount() + 20000u);
  INTCONbits.MVEC = 1;
  IPC0bits.CTIP = 3;
  IFS0CLR = IFS0bits.CTIF.mask();
  IEC0SET = IEC0bits.CTIE.mask();
  cpu::EnableInterrupts();

  Print("\x1b[2Jconsole echo: type and see it come back\r\n");
  uint32_t seconds = 0;
  for (;;) {
    if (U1STAbits.URXDA) Put(static_cast<char>(U1RXREG & 0xFFu));
    if (ticks / 1000u != seconds) {
      seconds = ticks / 1000u;
      Put('.');
    }
  }
}
