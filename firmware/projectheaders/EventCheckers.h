// The console's event checker: one received byte per poll becomes an EV_NEW_KEY event.
#pragma once

#include <stdbool.h>

// True when a byte was received and posted to the test harness and the servo service.
bool Check4Keystroke(void);
