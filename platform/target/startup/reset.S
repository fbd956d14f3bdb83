/* The reset vector and the run-time start-up, in boot flash (KSEG1) at 0xBFC00000:
   stack and gp, copy of initialised data, zeroing of static data, CP0 set-up for
   multi-vector interrupts (EBase, IntCtl.VS, Cause.IV, Status), C++ static
   constructors, then main. Interrupts stay globally disabled (Status.IE = 0) until the
   firmware enables them. */
#include "cp0.h"

        .set    noreorder
        .section .reset, "ax", @progbits

        .globl  _reset
        .type   _reset, @function
_reset:
        /* Reset, soft reset and NMI share this vector. There is no use for an NMI in
           this system: it is turned into a software reset, so that the peripherals
           come back in their reset state as well. */
        mfc0    $k0, CP0_STATUS
        ext     $k0, $k0, STATUS_NMI_SHIFT, 1
        beqz    $k0, 1f
        nop
        la      $k0, pic32_software_reset
        jr      $k0
        nop
1:
        la      $sp, _stack_top
        la      $gp, _gp

        /* Initialised data: from its copy in program flash to RAM. */
        la      $t0, _data_load
        la      $t1, _data_start
        la      $t2, _data_end
        beq     $t1, $t2, 3f
        nop
2:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, 2b
        nop
3:
        /* Static data starts at zero. */
        la      $t1, _bss_start
        la      $t2, _bss_end
        beq     $t1, $t2, 5f
        nop
4:      sw      $zero, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, 4b
        nop
5:
        /* Exception base; it can only be moved while Status.BEV = 1, as after reset. */
        la      $t0, _ebase
        mtc0    $t0, CP0_EBASE
        /* Vector spacing 0x20: vector n enters at EBase + 0x200 + n * 0x20. */
        li      $t0, INTCTL_VS_32_BYTES << INTCTL_VS_SHIFT
        mtc0    $t0, CP0_INTCTL
        /* Interrupts use the special interrupt vector; no software request pending,
           Count running (Cause.DC = 0). */
        li      $t0, CAUSE_IV
        mtc0    $t0, CP0_CAUSE
        /* Leave the bootstrap state: normal exception vectors (BEV = 0), ERL and EXL
           clear, kernel mode, priority 0, interrupts still disabled. */
        mfc0    $t0, CP0_STATUS
        li      $t1, ~(STATUS_BEV | STATUS_IPL_MASK | STATUS_UM | STATUS_ERL | STATUS_EXL | STATUS_IE)
        and     $t0, $t0, $t1
        mtc0    $t0, CP0_STATUS
        ehb

        /* C++ static constructors. */
        la      $s0, __init_array_start
        la      $s1, __init_array_end
6:      beq     $s0, $s1, 7f
        nop
        lw      $t9, 0($s0)
        jalr    $t9
        addiu   $s0, $s0, 4
        b       6b
        nop
7:
        la      $t9, pic32_run_main
        jalr    $t9
        nop
        /* main returned: idle; interrupt handlers keep running. */
8:      b       8b
        nop
        .size   _reset, . - _reset

/* Exceptions while Status.BEV = 1 (before the start-up has left the bootstrap state):
   a software reset. */
        .section .bootstrap_exception, "ax", @progbits
        .globl  pic32_bootstrap_exception
        .type   pic32_bootstrap_exception, @function
pic32_bootstrap_exception:
        la      $k0, pic32_software_reset
        jr      $k0
        nop
        .size   pic32_bootstrap_exception, . - pic32_bootstrap_exception

        .section .bootstrap_interrupt, "ax", @progbits
        .globl  pic32_bootstrap_interrupt
        .type   pic32_bootstrap_interrupt, @function
pic32_bootstrap_interrupt:
        la      $k0, pic32_software_reset
        jr      $k0
        nop
        .size   pic32_bootstrap_interrupt, . - pic32_bootstrap_interrupt
