/* The interrupt entries. The core has no shadow register set, so what an interrupted
   function may still need is saved on its stack. On entry k1 holds the slot address
   (vectors.S: entry, handler, level) and Status.EXL = 1, which masks every interrupt.

   pic32_interrupt_entry (levels 1 to 6): at, v0-v1, a0-a3, t0-t9, ra, hi and lo (s0-s7,
   fp and gp are saved by the handler itself, as the calling convention says), then EPC
   and Status; the processor priority is raised to the slot's level and EXL cleared,
   so that only higher levels can interrupt the handler. It lies in the exception area
   below the general exception vector (EBase + 0 .. 0x17F).

   pic32_interrupt_entry_masked (level 7): the same registers, with EXL left set. No
   level is above 7, so nothing could interrupt the handler anyway; EPC and Status
   stay as they are and need no saving.

   pic32_interrupt_entry_leaf (HandlerFrame::kLeaf, any level): only at, v0-v1, a0-a3,
   t0-t1 and ra, the registers a short leaf handler may change, it and the functions it
   calls (the image check proves it of each handler bound so), with EXL left set: the
   handler runs as a critical section of its own length. */
#include "cp0.h"

        .set    noreorder
        .set    noat

#define FULL_FRAME 104 /* 16 bytes of argument area for the handler, then 22 words */
#define SAVED(n) (16 + 4 * (n))($sp)

        /* at, v0-v1, a0-a3, t0-t9, ra, hi and lo into a FULL_FRAME frame (t0 last,
           as the scratch register for hi and lo). */
        .macro  SAVE_CALLER_SAVED
        addiu   $sp, $sp, -FULL_FRAME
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
        .endm

        .macro  RESTORE_CALLER_SAVED
        lw      $t0, SAVED(18)
        mthi    $t0
        lw      $t0, SAVED(19)
        mtlo    $t0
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
        addiu   $sp, $sp, FULL_FRAME
        .endm

        .section .ebase_head, "ax", @progbits
        .globl  pic32_interrupt_entry
        .type   pic32_interrupt_entry, @function
pic32_interrupt_entry:
        SAVE_CALLER_SAVED
        mfc0    $t0, CP0_EPC
        sw      $t0, SAVED(20)
        mfc0    $t0, CP0_STATUS
        sw      $t0, SAVED(21)

        lw      $t9, 4($k1)          /* handler */
        lw      $t1, 8($k1)          /* level */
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
        lw      $k0, SAVED(21)
        mtc0    $k0, CP0_STATUS
        lw      $k0, SAVED(20)
        mtc0    $k0, CP0_EPC
        RESTORE_CALLER_SAVED
        ehb
        eret
        .size   pic32_interrupt_entry, . - pic32_interrupt_entry

        .section .text.pic32_interrupt_entry_masked, "ax", @progbits
        .globl  pic32_interrupt_entry_masked
        .type   pic32_interrupt_entry_masked, @function
pic32_interrupt_entry_masked:
        SAVE_CALLER_SAVED
        lw      $t9, 4($k1)          /* handler */
        jalr    $t9
        nop
        RESTORE_CALLER_SAVED
        eret
        .size   pic32_interrupt_entry_masked, . - pic32_interrupt_entry_masked

#define LEAF_FRAME 56 /* 16 bytes of argument area, then 10 words */

        .section .text.pic32_interrupt_entry_leaf, "ax", @progbits
        .globl  pic32_interrupt_entry_leaf
        .type   pic32_interrupt_entry_leaf, @function
pic32_interrupt_entry_leaf:
        addiu   $sp, $sp, -LEAF_FRAME
        lw      $k0, 4($k1)          /* handler */
        sw      $1, SAVED(0)         /* at */
        sw      $v0, SAVED(1)
        sw      $v1, SAVED(2)
        sw      $a0, SAVED(3)
        sw      $a1, SAVED(4)
        sw      $a2, SAVED(5)
        sw      $a3, SAVED(6)
        sw      $t0, SAVED(7)
        sw      $ra, SAVED(9)
        jalr    $k0
        sw      $t1, SAVED(8)        /* the delay slot runs before the handler (not ra: jalr has set it) */
        lw      $1, SAVED(0)
        lw      $v0, SAVED(1)
        lw      $v1, SAVED(2)
        lw      $a0, SAVED(3)
        lw      $a1, SAVED(4)
        lw      $a2, SAVED(5)
        lw      $a3, SAVED(6)
        lw      $t0, SAVED(7)
        lw      $t1, SAVED(8)
        lw      $ra, SAVED(9)
        addiu   $sp, $sp, LEAF_FRAME
        eret
        .size   pic32_interrupt_entry_leaf, . - pic32_interrupt_entry_leaf
