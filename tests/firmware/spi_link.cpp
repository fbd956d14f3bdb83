// The leader's side of the follower link, set up by hand: SPI 1 master in mode 3
// (clock idles high, CKE = 0, SMP = 0), SS1 driven by the module, 1.1 us bits,
// enhanced buffers, on the board's pins. Sends three bytes back to back, then three
// more one at a time, and keeps every answer for the test.
#include "pic32/cpu.h"
#include "pic32/registers.h"
#include "probe.h"

using namespace pic32;

extern "C" {
FW_PROBE volatile uint32_t answers[6];
FW_PROBE volatile uint32_t answer_count = 0;
FW_PROBE volatile uint32_t done = 0;
}

namespace {

constexpr uint8_t kBurst[] = {0x10, 0xFF, 0x01};
constexpr uint8_t kSingles[] = {0x02, 0x05, 0x09};

void Keep(uint32_t answer) {
  answers[answer_count] = answer;
  answer_count = answer_count + 1;
}

}  // namespace

int main() {
  ANSELACLR = 1u << 0;   // RA0 (SS1)
  ANSELBCLR = 1u << 14;  // RB14 (SCK1)
  TRISACLR = (1u << 0) | (1u << 2);
  TRISBCLR = 1u << 14;
  TRISBSET = 1u << 8;
  RPA0R = 3;  // SS1
  RPA2R = 3;  // SDO1
  SDI1R = 4;  // RPB8

  SPI1CON = 0;
  (void)static_cast<uint32_t>(SPI1BUF);
  SPI1STATCLR = SPI1STATbits.SPIROV.mask();
  SPI1BRG = 10;
  SPI1CON = SPI1CONbits.MSTEN.mask() | SPI1CONbits.CKP.mask() | SPI1CONbits.MSSEN.mask() | SPI1CONbits.ENHBUF.mask();
  SPI1CONbits.ON = 1;

  for (uint8_t byte : kBurst) SPI1BUF = byte;
  while (SPI1STATbits.RXBUFELM < sizeof kBurst) cpu::Nop();
  for (unsigned k = 0; k < sizeof kBurst; ++k) Keep(SPI1BUF);

  for (uint8_t byte : kSingles) {
    SPI1BUF = byte;
    while (SPI1STATbits.SPIRBE) cpu::Nop();
    Keep(SPI1BUF);
  }
  done = 1;
  for (;;) cpu::Nop();
}
