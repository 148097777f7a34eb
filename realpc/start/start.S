// The first instructions of the program: DOS jumps here with DS = ES = the PSP, CS:IP
// and SS:SP from the header. The compiled code needs DS = ES = SS = the data segment and
// the upper half of ESP clear (it addresses the stack through ESP).
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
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

        .section .bss
        .globl  oxbow_psp_segment
        .p2align 1
oxbow_psp_segment:
        .skip   2
