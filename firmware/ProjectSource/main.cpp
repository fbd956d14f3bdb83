// The leader board's start-up: the console, the banner and the key menu, then the event
// framework for good. A framework that fails to start, or whose loop stops, is reported
// in one line; then the board idles until a reset (the tick goes on, events do not).
#include <stdio.h>

#include "ES_Framework.h"
#include "ES_Port.h"
#include "dbprintf.h"
#include "pic32/cpu.h"
#include "terminal.h"

namespace {

void PrintBanner(void) {
  DB_printf("\x1b[2J");  // ANSI erase display
  puts("\rStarting Leader Service Main Function for \r");
  DB_printf("the 2nd Generation Events & Services Framework V2.4\r\n");
  // The build stamp: "Mmm dd yyyy hh:mm:ss", fixed when this file is compiled.
  DB_printf("%s %s\n", __DATE__, __TIME__);
  DB_printf("\n\r\n");
}

void PrintKeyMenu(void) {
  DB_printf("Press any key to post key-stroke events to Service 0\n\r");
  DB_printf("Press 'd' to test dunk event \n\r");
  DB_printf("Press 'l' to test load event\n\r");
  DB_printf("Press 'b' to test beacon event\n\r");
  DB_printf("Press 'c' to test complete dunk event\n\r");
  DB_printf("Press 'r' to test eye color red\n\r");
  DB_printf("Press 't' to test eye color blue\n\r");
  DB_printf("Press 'q' to toggle dunk servo\n\r");
  DB_printf("Press 'k' to test dunk button\r");
  DB_printf("Press 'v' to test load button\r");
  DB_printf("Press any other key to test no event\n\r");
}

void ReportFailure(ES_Return_t ErrorType) {
  switch (ErrorType) {
    case FailedPointer: DB_printf("Failed on NULL pointer\n"); break;
    case FailedInit: DB_printf("Failed Initialization\n"); break;
    case FailedPost: DB_printf("Failed on attempt to Post\n"); break;
    default: DB_printf("Other Failure\n"); break;
  }
}

}  // namespace

int main(void) {
  _HW_PIC32Init();
  PrintBanner();
  PrintKeyMenu();
  // Once the tick enables interrupts, nothing the services print makes them wait.
  Terminal_UseTxInterrupt();

  ES_Return_t ErrorType = ES_Initialize(ES_Timer_RATE_1mS);
  if (ErrorType == Success) ErrorType = ES_Run();
  ReportFailure(ErrorType);

  for (;;) pic32::cpu::Nop();
}
