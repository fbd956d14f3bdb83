// The one variable through which a host firmware image reaches its chip model.
#include "pic32/host_bus.h"

extern "C" {
__attribute__((visibility("default"))) pic32::host::Bus* pic32_host_bus = nullptr;
}
