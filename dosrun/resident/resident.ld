/* RESIDENT.COM: one segment, loaded at offset 100h after the program segment prefix. What
   stays resident is the image up to __resident_end (code, data and the resident stack). */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS {
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  __resident_end = .;
  ASSERT(__resident_end < 0x8000, "RESIDENT.COM has outgrown its budget")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
