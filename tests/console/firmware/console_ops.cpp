// The console's operations, exported one by one so that tests can call them directly
// against the chip model: the terminal driver, DB_printf and the standard output.
#include <stdio.h>

#include "dbprintf.h"
#include "pic32/cpu.h"
#include "probe.h"
#include "terminal.h"

// Formats come from the tests, which compare against the host C library.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

extern "C" {

FW_PROBE void fw_terminal_init() { Terminal_HWInit(); }
FW_PROBE void fw_write_byte(uint8_t byte) { Terminal_WriteByte(byte); }
FW_PROBE uint8_t fw_read_byte() { return Terminal_ReadByte(); }
FW_PROBE bool fw_is_rx_data() { return Terminal_IsRxData(); }

FW_PROBE void fw_db(const char* format) { DB_printf(format); }
FW_PROBE void fw_db_int(const char* format, int value) { DB_printf(format, value); }
FW_PROBE void fw_db_uint(const char* format, unsigned value) { DB_printf(format, value); }
FW_PROBE void fw_db_text(const char* format, const char* text) { DB_printf(format, text); }
FW_PROBE void fw_db_texts(const char* format, const char* a, const char* b) { DB_printf(format, a, b); }

FW_PROBE int fw_puts(const char* text) { return puts(text); }
FW_PROBE int fw_putchar(int c) { return putchar(c); }
FW_PROBE int fw_printf_ints(const char* format, int a, int b, int c) { return printf(format, a, b, c); }
FW_PROBE int fw_printf_long_long(const char* format, long long value) { return printf(format, value); }
FW_PROBE int fw_printf_double(const char* format, double value) { return printf(format, value); }
FW_PROBE int fw_printf_star_double(const char* format, int width, int precision, double value) {
  return printf(format, width, precision, value);
}
FW_PROBE int fw_printf_text(const char* format, const char* text) { return printf(format, text); }
FW_PROBE int fw_printf_texts(const char* format, const char* a, const char* b) { return printf(format, a, b); }
FW_PROBE int fw_printf_count(const char* format, int* count) { return printf(format, count); }
// Calls the compiler may turn into puts and putchar.
FW_PROBE void fw_printf_literals() {
  printf("printf line\n");
  printf("%c", '!');
  printf("%s\n", "text line");
}

}  // extern "C"

int main() {
  for (;;) pic32::cpu::Nop();
}
