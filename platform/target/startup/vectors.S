/* The interrupt vector entries at EBase + 0x200 + n x the spacing (IntCtl.VS = 1: 0x20),
   one for each of the PIC32_VECTOR_COUNT vectors. Each loads the address of its slot in
   pic32_vector_slots (12 bytes per vector, built from the interrupt map) into k1 and
   jumps to the entry the slot names. */
#include "cp0.h"
#include "pic32/memory_map.h"

        .set    noreorder
        .section .interrupt_vectors, "ax", @progbits
        .globl  pic32_interrupt_vectors
pic32_interrupt_vectors:
        .set    vector, 0
        .rept   PIC32_VECTOR_COUNT
        .org    vector * INTCTL_VS_32_BYTES * 0x20
        lui     $k1, %hi(pic32_vector_slots + vector * 12)
        lw      $k0, %lo(pic32_vector_slots + vector * 12)($k1)
        jr      $k0
        addiu   $k1, $k1, %lo(pic32_vector_slots + vector * 12)
        .set    vector, vector + 1
        .endr
        .size   pic32_interrupt_vectors, . - pic32_interrupt_vectors
