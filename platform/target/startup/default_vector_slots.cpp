// The vector slots of an image without an interrupt map: every vector resets. The
// firmware's PIC32_INTERRUPT_MAP defines the strong symbol that replaces this one.
#include "pic32/vector_slots.h"

extern "C" __attribute__((weak)) const pic32::target::VectorSlots pic32_vector_slots =
    pic32::target::DefaultVectorSlots();
