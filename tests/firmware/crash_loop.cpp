// Enables an interrupt that has no handler and requests it: every boot ends in a reset.
#include "pic32/cpu.h"
#include "pic32/registers.h"

using namespace pic32;

int main() {
  INTCONbits.MVEC = 1;
  IPC3bits.INT3IP = 2;
  IEC0SET = IEC0bits.INT3IE.mask();
  cpu::EnableInterrupts();
  IFS0SET = IFS0bits.INT3IF.mask();
  for (;;) cpu::Nop();
}
