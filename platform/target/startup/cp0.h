/* CP0 registers and fields, and the few SFR addresses the start-up code needs before
   any C++ runs; shared by the assembly files and checked against the register list in
   runtime_checks.cpp. */
#ifndef LEADER_TARGET_CP0_H
#define LEADER_TARGET_CP0_H

#ifdef __ASSEMBLER__
/* CP0 register numbers, as "register, select" */
#define CP0_STATUS $12, 0
#define CP0_INTCTL $12, 1
#define CP0_CAUSE $13, 0
#define CP0_EPC $14, 0
#define CP0_EBASE $15, 1
#endif

#define STATUS_IE (1 << 0)
#define STATUS_EXL (1 << 1)
#define STATUS_ERL (1 << 2)
#define STATUS_UM (1 << 4)
#define STATUS_IPL_SHIFT 10
#define STATUS_IPL_WIDTH 6 /* bits 15:10; only 12:10 exist on this core, 15:13 read 0 */
#define STATUS_IPL_MASK (0x3F << STATUS_IPL_SHIFT)
#define STATUS_NMI_SHIFT 19
#define STATUS_BEV (1 << 22)
#define CAUSE_IV (1 << 23)
#define INTCTL_VS_SHIFT 5
#define INTCTL_VS_32_BYTES 1 /* vector spacing 0x20 */

#define PIC32_SYSKEY_ADDRESS 0xBF80F230
#define PIC32_RSWRST_ADDRESS 0xBF80F610
#define PIC32_SYSKEY_UNLOCK_1 0xAA996655
#define PIC32_SYSKEY_UNLOCK_2 0x556699AA

#endif
