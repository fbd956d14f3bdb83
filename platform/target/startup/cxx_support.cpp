// What compiled C++ may reference besides the firmware's own code. The firmware never
// allocates, never exits and has no pure virtual call: reaching any of these is a fault,
// answered like every other fault with a software reset.
#include <stddef.h>

#include "cp0.h"
#include "pic32/registers.h"
#include "pic32/vector_slots.h"

static_assert(pic32::SYSKEY.address() == PIC32_SYSKEY_ADDRESS, "start-up SYSKEY address");
static_assert(pic32::RSWRST.address() == PIC32_RSWRST_ADDRESS, "start-up RSWRST address");

int main();

extern "C" {
// The start-up's way into main, whose name the freestanding compiler mangles.
void pic32_run_main() { main(); }

void __cxa_pure_virtual() { pic32_software_reset(); }

// Destructors of static objects never run: the firmware does not exit.
int atexit(void (*)()) { return 0; }
}

void operator delete(void*) noexcept { pic32_software_reset(); }
void operator delete(void*, size_t) noexcept { pic32_software_reset(); }
