// The hand-made parts of the real PC's processor: interrupt entry stubs, far calls to
// handlers outside the program, and the stack switch.
//
// The compiled code is 386 code in 16-bit segments: it keeps DS = ES = SS = the data
// segment and addresses the stack through ESP, whose upper half must be clear.
        .code16
        .section .note.GNU-stack, "", @progbits
        .text

// ---- Interrupt entry -------------------------------------------------------------------
// Each installed C++ handler owns one entry: it pushes its slot number and joins the common
// path, which builds a pc::Registers record on a stack of the data segment, calls
// oxbow_DispatchInterrupt(slot, &record) and puts the record back into the registers and
// the flags that IRET restores (the arithmetic flags only: a handler answers in carry and
// zero, IF and TF stay as the interrupted code had them).
//
// The interrupted code may run on a stack outside the data segment (DOS's or the BIOS's, or
// a child program's). Then the handler runs on the running task's own stack, below the
// point where the task last called out of the program (oxbow_outcall_sp), or on the
// fallback stack before any task has called out. Task switches inside a handler are what
// the kernel does: the frame below stays on the task's stack until that task runs again.

        .macro  ENTRY n
        .globl  oxbow_isr_\n
oxbow_isr_\n:
        pushw   $\n
        jmp     oxbow_isr_common
        .endm

        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ENTRY   \n
        .endr

// On the interrupted stack after the first pushes:
//   +0 ecx, +4 ebx, +8 eax, +12 ds, +14 slot, +16 ip, +18 cs, +20 flags
// On the handler's stack, from the record upwards:
//   +0 record (32 bytes), +32 edx, +36 fs, +38 interrupted esp, +42 interrupted ss
oxbow_isr_common:
        pushw   %ds
        pushl   %eax
        pushl   %ebx
        pushl   %ecx
        movw    %cs:oxbow_data_segment, %ax
        movw    %ax, %ds
        movw    %ss, %bx
        movl    %esp, %ecx
        cmpw    %ax, %bx
        je      1f
        movl    oxbow_outcall_sp, %eax
        testl   %eax, %eax
        jnz     2f
        movl    $oxbow_fallback_stack_top, %eax
2:      movzwl  %ax, %eax                       // compiled code addresses through ESP: no mark
        pushw   %ds
        popw    %ss
        movl    %eax, %esp
        jmp     3f
1:      movzwl  %sp, %esp
3:      pushw   %bx
        pushl   %ecx
        pushw   %fs
        pushl   %edx
        movw    %bx, %fs
        movw    %cx, %bx
        pushl   $0                              // vector
        pushl   $0                              // esbx
        pushl   $0                              // dsdx
        pushw   %fs:20(%bx)                     // flags
        pushw   %es
        pushw   %fs:12(%bx)                     // ds
        pushw   %bp
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %fs:0(%bx)                      // cx
        pushw   %fs:4(%bx)                      // bx
        pushw   %fs:8(%bx)                      // ax
        movzwl  %fs:14(%bx), %eax
        movw    %ds, %dx
        movw    %dx, %es
        cld
        movl    %esp, %edx
        pushl   %edx
        pushl   %eax
        calll   oxbow_DispatchInterrupt
        addl    $8, %esp
        cli
        movw    42(%esp), %ax
        movw    %ax, %fs
        movw    38(%esp), %bx
        movw    0(%esp), %ax
        movw    %ax, %fs:8(%bx)
        movw    2(%esp), %ax
        movw    %ax, %fs:4(%bx)
        movw    4(%esp), %ax
        movw    %ax, %fs:0(%bx)
        movw    8(%esp), %si
        movw    10(%esp), %di
        movw    12(%esp), %bp
        movw    14(%esp), %ax
        movw    %ax, %fs:12(%bx)
        movw    16(%esp), %es
        movw    18(%esp), %ax
        andw    $0x08D5, %ax
        movw    %fs:20(%bx), %cx
        andw    $0xF72A, %cx
        orw     %ax, %cx
        movw    %cx, %fs:20(%bx)
        movw    6(%esp), %cx
        addl    $32, %esp
        popl    %edx
        movw    %cx, %dx
        popw    %fs
        popl    %ecx
        popw    %ax
        movw    %ax, %ss
        movl    %ecx, %esp
        popl    %ecx
        popl    %ebx
        popl    %eax
        popw    %ds
        addw    $2, %sp
        iret

// ---- Hardware interrupt entry ----------------------------------------------------------
// A hardware interrupt passes no registers to its handler and takes none back: the
// interrupted code gets every register and its flags as they were. So its entry saves the
// registers whole (PUSHAD, the three data segment registers) and calls the slot's handler
// from oxbow_hardware_handlers with one scratch record (vectors.cpp), building none: about a
// quarter of the software entry's instructions, on the path of every timer tick. The handler runs on the
// interrupted stack when that is the data segment's, else as above on the running task's
// own stack below its out-call point.

        .macro  HWENTRY n
        .globl  oxbow_hwisr_\n
oxbow_hwisr_\n:
        pushw   $\n
        jmp     oxbow_hwisr_common
        .endm

        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23
        HWENTRY \n
        .endr

// On the interrupted stack after the pushes: +0 PUSHAD (32 bytes), +32 fs, +34 es, +36 ds,
// +38 slot, +40 ip, cs, flags.
oxbow_hwisr_common:
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushal
        movw    %cs:oxbow_data_segment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %bx
        cmpw    %ax, %bx
        jne     1f
        movzwl  %sp, %esp
        movzwl  38(%esp), %eax
        pushl   $oxbow_hardware_scratch
        cld
        movl    oxbow_hardware_handlers, %edx
        calll   *(%edx,%eax,4)
        cli
        addl    $4, %esp
        popal
        popw    %fs
        popw    %es
        popw    %ds
        addw    $2, %sp
        iret
1:      movw    %bx, %fs                        // a foreign stack: the task's below its out-call point
        movw    %sp, %bx
        movzwl  %fs:38(%bx), %edx
        movl    %esp, %ecx
        movl    oxbow_outcall_sp, %eax
        testl   %eax, %eax
        jnz     2f
        movl    $oxbow_fallback_stack_top, %eax
2:      movzwl  %ax, %eax
        movw    %ds, %si
        movw    %si, %ss
        movl    %eax, %esp
        pushw   %fs
        pushl   %ecx
        pushl   $oxbow_hardware_scratch
        cld
        movl    oxbow_hardware_handlers, %eax
        calll   *(%eax,%edx,4)
        cli
        addl    $4, %esp
        popl    %ecx
        popw    %ax
        movw    %ax, %ss
        movl    %ecx, %esp
        popal
        popw    %fs
        popw    %es
        popw    %ds
        addw    $2, %sp
        iret

// ---- Calls out of the program ----------------------------------------------------------
// void oxbow_CallFar(pc::Registers* r, uint32_t target, uint32_t asInterrupt)
// Loads the registers from *r, pushes the flags (and clears IF for an interrupt, as INT
// does), calls target (segment in the high word) far, and stores what the handler returned.
// Handlers that end with a far return instead of IRET (25h, 26h) leave the flags word on
// the stack; the stack pointer saved before the call puts that right.
// The stack pointer here is the task's out-call point: interrupts arriving while the
// handler runs on a stack of its own get their frames below it.
        .globl  oxbow_CallFar
oxbow_CallFar:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   oxbow_outcall_sp
        movl    24(%esp), %esi                  // r
        movl    28(%esp), %eax                  // target
        movl    32(%esp), %ecx                  // asInterrupt
        pushl   %esi
        pushl   %eax
        movl    %esp, oxbow_outcall_sp
        pushfw
        testl   %ecx, %ecx
        jz      1f
        cli                                     // the pushed word keeps IF, as INT's does
1:      movw    0(%esi), %ax
        movw    2(%esi), %bx
        movw    4(%esi), %cx
        movw    6(%esi), %dx
        movw    10(%esi), %di
        movw    12(%esi), %bp
        pushw   14(%esi)
        movw    16(%esi), %es
        movw    8(%esi), %si
        popw    %ds
        lcallw  *%ss:2(%esp)
        pushfw
        pushw   %ds
        pushl   %esi
        movw    %cs:oxbow_data_segment, %si
        movw    %si, %ds
        movl    oxbow_outcall_sp, %esi          // the stack as it was before the flags:
        movl    4(%esi), %esi                   //   r lies above the target there
        movw    %ax, 0(%esi)
        movw    %bx, 2(%esi)
        movw    %cx, 4(%esi)
        movw    %dx, 6(%esi)
        movw    %di, 10(%esi)
        movw    %bp, 12(%esi)
        movw    %es, 16(%esi)
        popl    %eax
        movw    %ax, 8(%esi)
        popw    %ax
        movw    %ax, 14(%esi)
        popw    %ax
        movw    %ax, 18(%esi)
        movw    %ds, %ax
        movw    %ax, %es
        cld
        movl    oxbow_outcall_sp, %esp          // a handler left by a far return keeps
        addl    $8, %esp                        //   the pushed flags: dropped here
        popl    oxbow_outcall_sp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// ---- The stack switch ------------------------------------------------------------------
// A position is the stack pointer itself; where it lies outside every task stack,
// OwnStackPointer (stack.cpp) tells the kernel's overrun test so.

// A stack position points at this frame (lowest address first):
//   +0 the task's out-call point, +4 flags (IF among them), +8 PUSHAD's eight registers
//   (one instruction each way: a switch is counted in instructions), +40 return address
// BuildInitialFrame (stack.cpp) writes the same layout with oxbow_TaskStart as the
// return address and entry, argument and exit routine above it.

// void oxbow_SwitchStacks(StackPos* slot, void* newTop, void (*fn)())
        .globl  oxbow_SwitchStacks
oxbow_SwitchStacks:
        pushal
        pushfl
        pushl   oxbow_outcall_sp
        movl    44(%esp), %ebx
        movl    48(%esp), %eax
        movl    52(%esp), %esi
        movl    %esp, (%ebx)
        movl    %eax, %esp
        calll   *%esi
        movl    (%ebx), %esp
oxbow_ResumeHere:
        popl    oxbow_outcall_sp
        popfl
        popal
        retl

// void oxbow_SwitchDirect(StackChoice choose), choose in EAX (OXBOW_SWITCH_CALL)
// The same frame as above, then choose(position, position) in EAX and EDX on this stack
// below it with IF clear (a position is where its code's own frames end); the position it
// returns is resumed, its flags with it.
        .globl  oxbow_SwitchDirect
oxbow_SwitchDirect:
        pushal
        pushfl
        cli
        pushl   oxbow_outcall_sp
        movl    %eax, %ecx
        movl    %esp, %eax
        movl    %eax, %edx
        calll   *%ecx
        movl    %eax, %esp
        jmp     oxbow_ResumeHere

// [[noreturn]] void oxbow_ResumePosition(StackPos position)
        .globl  oxbow_ResumePosition
oxbow_ResumePosition:
        movl    4(%esp), %esp
        jmp     oxbow_ResumeHere

// [[noreturn]] void oxbow_ContinueOnStack(void* newTop, void (*fn)())
        .globl  oxbow_ContinueOnStack
oxbow_ContinueOnStack:
        movl    4(%esp), %eax
        movl    8(%esp), %esi
        movl    %eax, %esp
        calll   *%esi
1:      hlt
        jmp     1b

// First code of a new task: entry(argument), then the exit routine.
        .globl  oxbow_TaskStart
oxbow_TaskStart:
        popl    %eax
        xorl    %ebp, %ebp
        calll   *%eax
        addl    $4, %esp
        popl    %eax
        calll   *%eax
1:      hlt
        jmp     1b

// void* oxbow_CurrentStackPointer()
        .globl  oxbow_CurrentStackPointer
oxbow_CurrentStackPointer:
        leal    4(%esp), %eax
        retl

// The data segment, kept in the code segment so that interrupt entry code, which finds
// DS belonging to whoever it interrupted, can load it with a CS override. The start code
// stores it before anything else runs.
        .text
        .globl  oxbow_data_segment
        .p2align 1
oxbow_data_segment:
        .word   0

        .section .bss
        .globl  oxbow_outcall_sp
        .p2align 2
oxbow_outcall_sp:
        .skip   4
// Handlers of interrupts that arrive on a foreign stack before any task has called out.
        .p2align 4
oxbow_fallback_stack:
        .skip   1024
oxbow_fallback_stack_top:
