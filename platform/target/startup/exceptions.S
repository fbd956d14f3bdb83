/* The general exception and the software reset. Neither uses the stack, which may be
   what failed. */
#include "cp0.h"

        .set    noreorder

/* EBase + 0x180: every processor exception ends in a software reset. */
        .section .general_exception, "ax", @progbits
        .globl  pic32_general_exception
        .type   pic32_general_exception, @function
pic32_general_exception:
        j       pic32_software_reset
        nop
        .size   pic32_general_exception, . - pic32_general_exception

/* Software reset: unlock with the SYSKEY sequence, set RSWRST.SWRST, and read RSWRST,
   which starts the reset. Interrupts are disabled first: nothing may come between the
   two unlock writes. */
        .section .text.pic32_software_reset, "ax", @progbits
        .globl  pic32_software_reset
        .type   pic32_software_reset, @function
pic32_software_reset:
        di
        ehb
        li      $k0, PIC32_SYSKEY_ADDRESS
        sw      $zero, 0($k0)
        li      $k1, PIC32_SYSKEY_UNLOCK_1
        sw      $k1, 0($k0)
        li      $k1, PIC32_SYSKEY_UNLOCK_2
        sw      $k1, 0($k0)
        li      $k0, PIC32_RSWRST_ADDRESS
        li      $k1, 1
        sw      $k1, 0($k0)
        lw      $k1, 0($k0)
1:      b       1b
        nop
        .size   pic32_software_reset, . - pic32_software_reset
