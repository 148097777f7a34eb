/* An .EXE with a code segment of its own and a 64 KB data segment (data, heap and stack,
   DS = ES = SS, as the compiled code assumes), loaded without relocations: the start code
   takes the data segment from SS, which DOS sets from the header. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS {
  .header 0 : {
    SHORT(0x5A4D)                        /* "MZ" */
    SHORT(__image_bytes % 512)           /* bytes in the last page */
    SHORT((__image_bytes + 511) / 512)   /* pages */
    SHORT(0)                             /* relocations */
    SHORT(2)                             /* header paragraphs */
    SHORT(__extra_paragraphs)            /* the rest of the data segment, at least ... */
    SHORT(__extra_paragraphs)            /* ... and at most */
    SHORT(__data_paragraph)              /* SS, from the load segment */
    SHORT(0xFFFC)                        /* SP */
    SHORT(0)                             /* checksum */
    SHORT(_start)                        /* IP */
    SHORT(0)                             /* CS, from the load segment */
    SHORT(0x1C)                          /* relocation table offset */
    SHORT(0)                             /* overlay */
    . = 32;
  }
  .text 0 : AT(32) { *(.startup) *(.text .text.*) . = ALIGN(16); }
  __data_paragraph = SIZEOF(.text) / 16;
  .data 0 : AT(32 + SIZEOF(.text)) { *(.rodata .rodata.*) *(.data .data.*) . = ALIGN(16); }
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  __image_bytes = 32 + SIZEOF(.text) + SIZEOF(.data);
  __extra_paragraphs = (0x10000 - SIZEOF(.data)) / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
