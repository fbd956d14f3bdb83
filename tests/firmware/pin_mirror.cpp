// Copies RB9 to RA3 in a polling loop of four accesses (three reads and a Nop, the shape
// of the framework's idle pass): a pin that changes at any moment must show on RA3 one
// turn later, whether or not idle fast-forward skips the turns in between.
#include "pic32/cpu.h"
#include "pic32/registers.h"

using namespace pic32;

int main() {
  TRISACLR = 1u << 3;
  uint32_t last = 0;
  for (;;) {
    const uint32_t level = PORTBbits.RB9;
    (void)static_cast<uint32_t>(PORTA);
    (void)static_cast<uint32_t>(U1STA);
    if (level != last) {
      LATAbits.LATA3 = level;
      last = level;
    }
    cpu::Nop();
  }
}
