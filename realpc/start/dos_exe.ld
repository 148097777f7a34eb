/* A DOS .EXE with a code segment and a data segment of its own.
 *
 * The file is the 32-byte MZ header, the code image and the data image. Code is linked at
 * offset 0 of CS, data at offset 0 of DS = CS + code paragraphs, so every near pointer is a
 * 16-bit offset in its segment. The data segment is always 64 KB: initialised data, then
 * .bss, then the heap, and the start-up stack at its top. The image needs no relocation:
 * the start code derives DS from CS. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The program's memory, as its build settings ask (OXBOW_PROGRAM_MEMORY in its source, or
 * --defsym on the link line): the start-up stack, which is the main task's, and the heap's
 * size. Without them: an 8 KB stack and all the rest of the 64 KB data segment as heap. */
__startup_stack_bytes = DEFINED(oxbow_stack_bytes) ? ((oxbow_stack_bytes + 15) & ~15) : 0x2000;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_bytes % 512)                       /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)               /* 512-byte pages in the file */
    SHORT(0)                                        /* relocations */
    SHORT(2)                                        /* header paragraphs */
    SHORT(__data_paragraphs - __data_file_bytes / 16) /* paragraphs needed beyond the image */
    SHORT(__data_paragraphs - __data_file_bytes / 16) /* and no more */
    SHORT(__code_paragraphs)                        /* SS relative to the image */
    SHORT(__startup_stack_top)                      /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS relative to the image */
    SHORT(0x1C)                                     /* relocation table offset */
    SHORT(0)                                        /* overlay */
    . = 32;
  }

  .text 0 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);
  __code_paragraphs = __code_bytes / 16;

  /* Offset 0 of the data segment stays unused so that no object lies at the null pointer. */
  .data 0 : AT(32 + __code_bytes)
  {
    . = 16;
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_file_bytes = SIZEOF(.data);
  __file_bytes = 32 + __code_bytes + __data_file_bytes;

  .bss (NOLOAD) : AT(32 + __code_bytes + __data_file_bytes)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __heap_end = DEFINED(oxbow_heap_max_bytes)
               ? MIN(__heap_start + ((oxbow_heap_max_bytes + 15) & ~15), 0xFFF0 - __startup_stack_bytes)
               : 0xFFF0 - __startup_stack_bytes;
  __startup_stack_top = __heap_end + __startup_stack_bytes;
  /* The data segment DOS gives the program, in paragraphs: the rest goes back at start. */
  __data_paragraphs = (__startup_stack_top + 16) / 16;
  __heap_least_bytes = 0x800;

  /* A program too big for its segments stops the link here. The link step (dos_link.sh)
   * then links it once more with __oxbow_size_report defined, to say by how much. */
  ASSERT(DEFINED(__oxbow_size_report) || __code_bytes < 0x10000,
         "oxbow: the code does not fit one 64 KB segment")
  ASSERT(DEFINED(__oxbow_size_report) || __heap_end >= __heap_start + __heap_least_bytes,
         "oxbow: the data does not fit the data segment beside the smallest heap and the start-up stack")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}
