// SPI 1 as the board uses it (master, mode 3, 909 kHz, slave select driven by the
// module on RA0, SDO1 on RA2, SDI1 from RB8): sends `to_send`, one byte at a time, and
// keeps what came back in `received`.
#include "pic32/cpu.h"
#include "pic32/registers.h"
#include "probe.h"

using namespace pic32;

extern "C" {
FW_PROBE volatile uint32_t to_send[8] = {0x10, 0xFF, 0xFF, 0x09, 0xA5, 0, 0, 0};
FW_PROBE volatile uint32_t send_count = 5;
FW_PROBE volatile uint32_t received[8] = {};
FW_PROBE volatile uint32_t received_count = 0;
}

int main() {
  SPI1CON = 0;
  ANSELACLR = 1u << 0;
  ANSELBCLR = 1u << 14;
  TRISBCLR = 1u << 14;
  TRISACLR = (1u << 0) | (1u << 2);
  TRISBSET = 1u << 8;
  RPA0R = 3;  // SS1
  RPA2R = 3;  // SDO1
  SDI1R = 4;  // RPB8
  SPI1BRG = 10;
  SPI1CONbits.MSTEN = 1;
  SPI1CONbits.MSSEN = 1;
  SPI1CONbits.ENHBUF = 1;
  SPI1CONbits.CKP = 1;
  SPI1CONbits.CKE = 0;
  SPI1CONbits.ON = 1;
  for (uint32_t i = 0; i < send_count; ++i) {
    SPI1BUF = to_send[i];
    while (SPI1STATbits.SPIRBE) {
    }
    received[received_count] = SPI1BUF & 0xFFu;
    received_count = received_count + 1;
  }
  for (;;) cpu::Nop();
}
