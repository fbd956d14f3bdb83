/* Entry of the runtime check under qemu-mipsel (Linux user mode): run the check, exit
   with its result. */
        .set    noreorder
        .text
        .globl  __start
        .type   __start, @function
__start:
        la      $t9, runtime_check_main
        jalr    $t9
        nop
        move    $a0, $v0
        li      $v0, 4001       /* exit */
        syscall
1:      b       1b
        nop
        .size   __start, . - __start
