/* Memory map of the PIC32MX170F256B for the leader image.

   Section addresses (VMA) are the processor's virtual addresses: boot flash in KSEG1,
   program flash and RAM in KSEG0 (no cache on this chip, so both views behave alike).
   Load addresses (LMA) are physical, which is what the HEX file and a programmer take.

   Boot flash, 0xBFC00000 (3 KB):
     0x000  reset vector and start-up              (.reset)
     0x380  general exception while BEV = 1        (.bootstrap_exception)
     0x400  interrupt while BEV = 1                (.bootstrap_interrupt)
     0x480 .. 0xBEF  left free for the in-circuit debug executive
     0xBF0  DEVCFG3, DEVCFG2, DEVCFG1, DEVCFG0     (.devcfg)
   Program flash, 0x9D000000 (256 KB):
     EBase = 0x9D000000, the exception area:
       0x000  common interrupt entry               (.ebase_head)
       0x180  general exception vector             (.general_exception)
       0x200  interrupt vectors 0..43, 0x20 apart  (.interrupt_vectors)
     then code, read-only data, constructors and the flash copy of .data
   RAM, 0x80000000 (64 KB): .data, .bss; the stack grows down from the top. */

OUTPUT_ARCH(mips)
ENTRY(_reset)

MEMORY
{
  boot_flash    (rx)  : ORIGIN = 0xBFC00000, LENGTH = 0xBF0
  config_words  (r)   : ORIGIN = 0xBFC00BF0, LENGTH = 0x10
  program_flash (rx)  : ORIGIN = 0x9D000000, LENGTH = 256K
  ram           (rwx) : ORIGIN = 0x80000000, LENGTH = 64K
}

_ebase = ORIGIN(program_flash);
_stack_top = ORIGIN(ram) + LENGTH(ram);
/* Room the stack is given at least; the link fails when static data leaves less. */
_min_stack_size = 0x800;

/* Each fixed entry point is a section of its own at its address; the linker reports
   any overlap. Load addresses: KSEG1 - 0xA0000000 and KSEG0 - 0x80000000. */
SECTIONS
{
  .reset 0xBFC00000 : AT(0x1FC00000) { KEEP(*(.reset)) } > boot_flash
  .bootstrap_exception 0xBFC00380 : AT(0x1FC00380) { KEEP(*(.bootstrap_exception)) } > boot_flash
  .bootstrap_interrupt 0xBFC00400 : AT(0x1FC00400) { KEEP(*(.bootstrap_interrupt)) } > boot_flash
  .devcfg 0xBFC00BF0 : AT(0x1FC00BF0) { KEEP(*(.devcfg)) } > config_words

  .ebase_head _ebase : AT(_ebase - 0x80000000) { KEEP(*(.ebase_head)) } > program_flash
  .general_exception _ebase + 0x180 : AT(_ebase + 0x180 - 0x80000000) { KEEP(*(.general_exception)) } > program_flash
  .interrupt_vectors _ebase + 0x200 : AT(_ebase + 0x200 - 0x80000000) { KEEP(*(.interrupt_vectors)) } > program_flash

  .text : AT(ADDR(.text) - 0x80000000)
  {
    *(.text .text.*)
  } > program_flash

  .rodata : AT(ADDR(.rodata) - 0x80000000)
  {
    *(.rodata .rodata.*)
  } > program_flash

  .init_array : AT(ADDR(.init_array) - 0x80000000)
  {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > program_flash

  /* The flash copy of .data follows the constructors; the start-up reads it through
     KSEG0. */
  .data : AT(ALIGN(LOADADDR(.init_array) + SIZEOF(.init_array), 4)) ALIGN(4)
  {
    _data_start = .;
    *(.data .data.* .sdata .sdata.*)
    . = ALIGN(4);
    _data_end = .;
  } > ram
  _data_load = LOADADDR(.data) + 0x80000000;

  .bss (NOLOAD) : ALIGN(4)
  {
    _bss_start = .;
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    _bss_end = .;
  } > ram

  /* Nothing uses the small-data register (-G0); it points at RAM all the same. */
  _gp = ORIGIN(ram) + 0x8000;

  /DISCARD/ :
  {
    *(.got .eh_frame .eh_frame_hdr .gcc_except_table .MIPS.abiflags .reginfo .MIPS.options .pdr .gnu.attributes)
  }
}

ASSERT(SIZEOF(.devcfg) == 16, "the image must carry its four configuration words (PIC32_DEVICE_CONFIG)")
ASSERT(_data_load + SIZEOF(.data) <= ORIGIN(program_flash) + LENGTH(program_flash),
       "program flash overflowed by the copy of .data")
ASSERT(_bss_end + _min_stack_size <= _stack_top, "static data leaves less than _min_stack_size of stack")
