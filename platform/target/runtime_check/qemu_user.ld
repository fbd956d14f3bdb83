/* Layout of the runtime check as a static Linux user-mode program for qemu-mipsel. */
OUTPUT_ARCH(mips)
ENTRY(__start)
SECTIONS
{
  . = 0x00400000;
  .text : { *(.text .text.*) }
  . = ALIGN(0x10000);  /* its own pages: the loader maps each segment with its rights */
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(0x10000);
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.got .eh_frame .eh_frame_hdr .MIPS.abiflags .reginfo .MIPS.options .pdr .gnu.attributes) }
}
