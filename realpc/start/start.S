// The first instructions of the program: DOS jumps here with DS = ES = the PSP, CS:IP
// and SS:SP from the header. The compiled code needs DS = ES = SS = the data segment and
// the upper half of ESP clear (it addresses the stack through ESP).
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        // The processor first, in 8086 instructions only: the rest of the program is 386
        // code. An 8086 or 80186 keeps the flags' top four bits set, a 286 in real mode
        // keeps them clear; a 386 or later lets a program change them.
        pushf
        popw    %ax
        movw    %ax, %cx                        // the flags as DOS left them
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lbelow386                      // bits 12-15 stuck at 1: 8086 or 80186
        orw     $0x7000, %cx
        pushw   %cx
        popf
        pushf
        popw    %ax
        testw   $0x7000, %ax
        jz      .Lbelow386                      // bits 12-14 stuck at 0: a 286
        andw    $0x8FFF, %cx
        pushw   %cx
        popf
        cli
        movw    %ds, %bx                        // the PSP
        movw    %cs, %ax
        addw    $__code_paragraphs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__startup_stack_top, %esp
        movw    %ax, %cs:oxbow_data_segment // for the processor's interrupt entry
        sti
        cld
        movw    $__bss_start, %di               // .bss lies below 64 KB: 16-bit string ops
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, oxbow_psp_segment          // in .bss: stored once it is cleared
        xorl    %ebp, %ebp
        calll   oxbow_Start
1:      hlt
        jmp     1b

// One line on the standard output (DOS function 09h) and exit code 1 (4Ch).
.Lbelow386:
        pushw   %cs
        popw    %ds
        movw    $.Lneeds386, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

.Lneeds386:
        .ascii  "This program needs a 386 or later.\r\n$"

        .section .bss
        .globl  oxbow_psp_segment
        .p2align 1
oxbow_psp_segment:
        .skip   2
