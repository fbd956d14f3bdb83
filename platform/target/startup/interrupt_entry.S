/* The common interrupt entry. The core has no shadow register set, so everything an
   interrupted function may still need is saved on its stack: EPC and Status, hi and
   lo, at, v0-v1, a0-a3, t0-t9 and ra (s0-s7, fp and gp are saved by the handler itself,
   as the calling convention says). The processor priority is then raised to the
   slot's level and EXL cleared, so that only higher levels can interrupt the handler.

   On entry k1 holds the slot address (vectors.S) and Status.EXL = 1. It lies in the
   exception area below the general exception vector (EBase + 0 .. 0x17F). */
#include "cp0.h"

        .set    noreorder
        .set    noat

#define FRAME_SIZE 104 /* 16 bytes of argument area for the handler, then 22 words */
#define SAVED(n) (16 + 4 * (n))($sp)

        .section .ebase_head, "ax", @progbits
        .globl  pic32_interrupt_entry
        .type   pic32_interrupt_entry, @function
pic32_interrupt_entry:
        addiu   $sp, $sp, -FRAME_SIZE
        sw      $1, SAVED(0)       /* at */
        sw      $v0, SAVED(1)
        sw      $v1, SAVED(2)
        sw      $a0, SAVED(3)
        sw      $a1, SAVED(4)
        sw      $a2, SAVED(5)
        sw      $a3, SAVED(6)
        sw      $t0, SAVED(7)
        sw      $t1, SAVED(8)
        sw      $t2, SAVED(9)
        sw      $t3, SAVED(10)
        sw      $t4, SAVED(11)
        sw      $t5, SAVED(12)
        sw      $t6, SAVED(13)
        sw      $t7, SAVED(14)
        sw      $t8, SAVED(15)
        sw      $t9, SAVED(16)
        sw      $ra, SAVED(17)
        mfhi    $t0
        sw      $t0, SAVED(18)
        mflo    $t0
        sw      $t0, SAVED(19)
        mfc0    $t0, CP0_EPC
        sw      $t0, SAVED(20)
        mfc0    $t0, CP0_STATUS
        sw      $t0, SAVED(21)

        lw      $t9, 0($k1)          /* handler */
        lw      $t1, 4($k1)          /* level */
        ins     $t0, $t1, STATUS_IPL_SHIFT, STATUS_IPL_WIDTH
        ins     $t0, $zero, 1, 2     /* EXL = ERL = 0 */
        mtc0    $t0, CP0_STATUS
        ehb
        jalr    $t9
        nop

        /* Interrupts off while the context comes back; the saved Status (EXL = 1)
           keeps them off until eret. */
        di
        ehb
        lw      $t0, SAVED(18)
        mthi    $t0
        lw      $t0, SAVED(19)
        mtlo    $t0
        lw      $k0, SAVED(21)
        mtc0    $k0, CP0_STATUS
        lw      $k0, SAVED(20)
        mtc0    $k0, CP0_EPC
        lw      $1, SAVED(0)
        lw      $v0, SAVED(1)
        lw      $v1, SAVED(2)
        lw      $a0, SAVED(3)
        lw      $a1, SAVED(4)
        lw      $a2, SAVED(5)
        lw      $a3, SAVED(6)
        lw      $t0, SAVED(7)
        lw      $t1, SAVED(8)
        lw      $t2, SAVED(9)
        lw      $t3, SAVED(10)
        lw      $t4, SAVED(11)
        lw      $t5, SAVED(12)
        lw      $t6, SAVED(13)
        lw      $t7, SAVED(14)
        lw      $t8, SAVED(15)
        lw      $t9, SAVED(16)
        lw      $ra, SAVED(17)
        addiu   $sp, $sp, FRAME_SIZE
        ehb
        eret
        .size   pic32_interrupt_entry, . - pic32_interrupt_entry
