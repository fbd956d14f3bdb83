/* The 44 interrupt vector entries at EBase + 0x200 + n * 0x20 (IntCtl.VS = 1). Each
   loads the address of its slot in pic32_vector_slots (12 bytes per vector, built from
   the interrupt map) into k1 and jumps to the entry the slot names. */
        .set    noreorder
        .section .interrupt_vectors, "ax", @progbits
        .globl  pic32_interrupt_vectors
pic32_interrupt_vectors:
        .irp    vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43
        .org    \vector * 0x20
        lui     $k1, %hi(pic32_vector_slots + (\vector * 12))
        lw      $k0, %lo(pic32_vector_slots + (\vector * 12))($k1)
        jr      $k0
        addiu   $k1, $k1, %lo(pic32_vector_slots + (\vector * 12))
        .endr
        .size   pic32_interrupt_vectors, . - pic32_interrupt_vectors
