// Test firmwares export probes (plain C symbols) that tests read through the image.
#pragma once

#include <stdint.h>

// FW_PROBE marks a variable inside an extern "C" { } block as exported.
#define FW_PROBE __attribute__((visibility("default"), used))
