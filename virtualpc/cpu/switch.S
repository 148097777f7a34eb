// The hand-made parts of the processor: the host signal entry and the stack switch.
//
// A stack position is the stack pointer of a stopped flow, pointing at this frame
// (lowest address first):
//   +0   per-task CPU state (TaskCpuState, 64 bytes, filled by oxbow_SaveTaskState)
//   +64  MXCSR (4 bytes), +68 x87 control word (2 bytes, 2 padding)
//   +72  r15, r14, r13, r12, rbx, rbp
//   +120 the stopped flow's own stack pointer, where its return address lies
// The position is 16-byte aligned.
//
// oxbow_fp_control holds the MXCSR and x87 control word (the frame's 8 bytes at +64, the
// padding zero) as the last save or load left them in the processor. A resume loads them
// only when the position's differ: ldmxcsr and fldcw are then skipped in the common case
// where every task runs with the same. Wherever the processor's values may have changed
// outside the switch (an interrupt entry's restore, a host signal's return, a position
// resumed from a stack being abandoned) the copy is made unmatchable (-1: MXCSR's upper
// half is reserved, always 0) and the next resume loads. When the flow's stack pointer lies in the running task's
// counted block (oxbow_stack_low to oxbow_stack_high), the frame is put below the block,
// in the stack's reserve, so the counted block holds only the task's own frames; otherwise
// it goes right below the stack pointer. BuildInitialFrame (stack.cpp) writes the same
// layout.

#if defined(__SANITIZE_ADDRESS__)
#define OXBOW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXBOW_ASAN 1
#endif
#endif

        .text

// Every host signal of the CPU (INTR, the timer, the retry timer) enters here. The nesting
// count tells the handler whether another signal frame lies below this one. The handler
// treats an interruption inside these few instructions as host code, because the count
// does not yet (or no longer) describe the frame.
        .globl  oxbow_SignalEntry
        .globl  oxbow_SignalEntryEnd
        .type   oxbow_SignalEntry, @function
oxbow_SignalEntry:
        .cfi_startproc
        addl    $1, oxbow_signal_nesting(%rip)
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        call    oxbow_SignalHandler
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        // The return from the signal puts back the interrupted code's FP control state.
        movq    $-1, oxbow_fp_control(%rip)
        subl    $1, oxbow_signal_nesting(%rip)
        ret
        .cfi_endproc
oxbow_SignalEntryEnd:
        .size   oxbow_SignalEntry, .-oxbow_SignalEntry

// The interrupt entry. The signal handler, on the alternate signal stack, found that an
// interrupt may be taken where the CPU was, cleared IF and redirected the interrupted
// context here instead of returning into it. It left (lowest address first):
//   rsp+0  the entry flags (in a marked wait, raise DOS busy), rsp+8 the interrupted rsp
//   interrupted rsp - 136: the interrupted rip, just below the interrupted code's red zone
// and every register as the interrupted code had it. This runs on the interrupted stack,
// outside any signal frame: save what the interrupted code may hold, deliver, put it all
// back and return to the interrupted instruction. The floating-point state goes to an FXSAVE
// area (x87, MXCSR, XMM0-15: all a build without AVX can hold) or, in a build with AVX, to
// an XSAVE area of the components in oxbow_xsave_mask (see interrupts.cpp).
        .globl  oxbow_InterruptEntry
        .globl  oxbow_InterruptEntryEnd
        .type   oxbow_InterruptEntry, @function
oxbow_InterruptEntry:
        .cfi_startproc
        .cfi_undefined rip
        pushfq
        pushq   %rax
        pushq   %rbx
        pushq   %rcx
        pushq   %rdx
        pushq   %rsi
        pushq   %rdi
        pushq   %rbp
        pushq   %r8
        pushq   %r9
        pushq   %r10
        pushq   %r11
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        movq    %rsp, %rbx
        subq    oxbow_xsave_bytes(%rip), %rsp
        movl    oxbow_xsave_mask(%rip), %eax
        testl   %eax, %eax
        jnz     1f
        // A build without AVX: the interrupted code holds no more than FXSAVE's 512 bytes.
        andq    $-16, %rsp
        fxsave64 (%rsp)
        jmp     2f
1:      andq    $-64, %rsp
        xorl    %ecx, %ecx
        movq    %rcx, 512(%rsp)
        movq    %rcx, 520(%rsp)
        movq    %rcx, 528(%rsp)
        movq    %rcx, 536(%rsp)
        movq    %rcx, 544(%rsp)
        movq    %rcx, 552(%rsp)
        movq    %rcx, 560(%rsp)
        movq    %rcx, 568(%rsp)
        xorl    %edx, %edx
        xsave64 (%rsp)
2:      cld
        movq    128(%rbx), %rdi
        movq    136(%rbx), %rsi
        call    oxbow_DeliverFromEntry
        movq    %rax, oxbow_own_stack_pointer(%rip)
        movl    128(%rbx), %ecx                 // the handler's word: EntryInWait (1)
        andl    $1, %ecx
        movb    %cl, oxbow_marked_wait(%rip)
        movl    oxbow_xsave_mask(%rip), %eax
        testl   %eax, %eax
        jnz     3f
        fxrstor64 (%rsp)
        jmp     4f
3:      xorl    %edx, %edx
        xrstor64 (%rsp)
4:      movq    $-1, oxbow_fp_control(%rip)
        movq    %rbx, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %r11
        popq    %r10
        popq    %r9
        popq    %r8
        popq    %rbp
        popq    %rdi
        popq    %rsi
        popq    %rdx
        popq    %rcx
        popq    %rbx
        popq    %rax
        popfq
        // Back to the interrupted stack with the rip below its red zone: ret pops it and
        // then steps over the red zone, which leaves rsp as it was interrupted.
        movq    8(%rsp), %rsp
        leaq    -136(%rsp), %rsp
        ret     $128
        .cfi_endproc
oxbow_InterruptEntryEnd:
        .size   oxbow_InterruptEntry, .-oxbow_InterruptEntry

// rax: the flow's stack pointer. Leaves rsp where the switch frame's top goes.
        .macro  FRAME_TOP
        cmpq    oxbow_stack_low(%rip), %rax
        jbe     1f
        cmpq    oxbow_stack_high(%rip), %rax
        ja      1f
        movq    oxbow_stack_low(%rip), %rsp
1:
        andq    $-16, %rsp
        .endm

// The switch frame, below FRAME_TOP: the flow's stack pointer (rax), the callee-saved
// registers, and the floating-point control words in the frame's last slot.
        .macro  SWITCH_FRAME
        pushq   %rax
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $72, %rsp
        stmxcsr 64(%rsp)
        fnstcw  68(%rsp)
        movw    $0, 70(%rsp)
        .endm

// The frame's floating-point control words copied to oxbow_fp_control, which a resume
// compares. The copy is put together from loads of the same widths as the stores: an
// 8-byte load of three fresh narrower stores could not be forwarded and would stall.
        .macro  FP_CONTROL_COPY
        movl    64(%rsp), %eax
        movzwl  68(%rsp), %ecx
        shlq    $32, %rcx
        orq     %rcx, %rax
        movq    %rax, oxbow_fp_control(%rip)
        .endm

// void oxbow_SwitchStacks(StackPos* slot, void* newTop, void (*fn)())
        .globl  oxbow_SwitchStacks
        .type   oxbow_SwitchStacks, @function
oxbow_SwitchStacks:
        .cfi_startproc
        movq    %rsp, %rax
        FRAME_TOP
        // From here the caller's frame is found through the saved stack pointer only.
        .cfi_undefined rip
        SWITCH_FRAME
        FP_CONTROL_COPY
        movq    %rdi, %r12
        movq    %rsi, %r13
        movq    %rdx, %r14
        movq    %rsp, %rdi
        movq    %r13, %rsi
        call    oxbow_SaveTaskState
        movq    %rsp, (%r12)
        movq    %r13, %rsp
        .cfi_def_cfa rsp, 0
        call    oxbow_ArriveOnStack
        call    *%r14
        movq    (%r12), %rdi
        call    oxbow_LeaveStack
        movq    (%r12), %rsp
        jmp     oxbow_ResumeHere
        .cfi_endproc
        .size   oxbow_SwitchStacks, .-oxbow_SwitchStacks

// void oxbow_SwitchDirect(StackPos (*choose)(StackPos position, void* ownStackPointer))
// The same frame as oxbow_SwitchStacks, then choose(position, own stack pointer) on this
// stack below the frame, with the virtual IF clear; the position it returns is resumed.
// The own stack pointer is the one the interrupt entry recorded, if the switch is made
// inside an interrupt, else the flow's. A sanitizer learns where the switch goes only once
// choose has said.
        .globl  oxbow_SwitchDirect
        .type   oxbow_SwitchDirect, @function
oxbow_SwitchDirect:
        .cfi_startproc
        movq    %rsp, %rax
        FRAME_TOP
        .cfi_undefined rip
        SWITCH_FRAME
        movq    %rdi, %r14
        movq    %rsp, %rdi
        call    oxbow_SaveTaskStateDirect
        // The copy is read back only now: a load right after the stores would wait for them.
        FP_CONTROL_COPY
        movq    %rsp, %rdi
        movq    56(%rsp), %rsi                  // TaskCpuState::ownStackPointer
        testq   %rsi, %rsi
        cmovzq  120(%rsp), %rsi                 // SwitchFrame::flowStackPointer
        call    *%r14
#if defined(OXBOW_ASAN)
        movq    %rax, %r12
        movq    %rsp, %rdi
        movq    %rax, %rsi
        call    oxbow_LeaveStackFor
        movq    %r12, %rax
#endif
        movq    %rax, %rsp
        jmp     oxbow_ResumeHere
        .cfi_endproc
        .size   oxbow_SwitchDirect, .-oxbow_SwitchDirect

// void pc::ResumePosition(StackPos position): abandon this stack for a saved position.
        .globl  oxbow_ResumePosition
        .type   oxbow_ResumePosition, @function
oxbow_ResumePosition:
        .cfi_startproc
        movq    %rdi, %r12
        movq    $-1, oxbow_fp_control(%rip)
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        call    oxbow_LeaveStack
        movq    %r12, %rsp
        jmp     oxbow_ResumeHere
        .cfi_endproc
        .size   oxbow_ResumePosition, .-oxbow_ResumePosition

// Common tail: rsp is a stack position; put its task state back and return into it.
// Backtraces taken inside (an interrupt delivered on resuming) end here. From the return
// of oxbow_RestoreTaskState to the jump into the flow (oxbow_ResumeTail to
// oxbow_ResumeTailEnd) the stack pointer lies in the switch frame with IF as the flow had
// it: a signal there is deferred, as in the interrupt entry's tail.
        .globl  oxbow_ResumeTail
        .globl  oxbow_ResumeTailEnd
        .type   oxbow_ResumeHere, @function
oxbow_ResumeHere:
        .cfi_startproc
        .cfi_undefined rip
        movq    %rsp, %rdi
        call    oxbow_RestoreTaskState
oxbow_ResumeTail:
        movq    %rax, oxbow_own_stack_pointer(%rip)
        movq    64(%rsp), %rax
        cmpq    oxbow_fp_control(%rip), %rax
        je      1f
        ldmxcsr 64(%rsp)
        fldcw   68(%rsp)
        movq    %rax, oxbow_fp_control(%rip)
1:      addq    $72, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        popq    %rsp
        // Into the resumed flow by a jump, not a return: the return would be predicted to
        // go back to the flow that made this switch, and miss at every switch.
        popq    %rcx
        jmp     *%rcx
oxbow_ResumeTailEnd:
        .cfi_endproc
        .size   oxbow_ResumeHere, .-oxbow_ResumeHere

// void oxbow_CallBelowBlock(void (*fn)()): call fn with the stack pointer below the running
// task's counted block if it is in it (FRAME_TOP), and come back.
        .globl  oxbow_CallBelowBlock
        .type   oxbow_CallBelowBlock, @function
oxbow_CallBelowBlock:
        .cfi_startproc
        movq    %rsp, %rax
        .cfi_def_cfa rax, 8
        FRAME_TOP
        pushq   %rax
        pushq   %rbx
        // CFA: the saved stack pointer (at rsp+8) plus 8; rbx at rsp+0.
        .cfi_escape 0x0f, 0x05, 0x77, 0x08, 0x06, 0x23, 0x08
        .cfi_escape 0x10, 0x03, 0x02, 0x77, 0x00
        call    *%rdi
        popq    %rbx
        popq    %rsp
        .cfi_def_cfa rsp, 8
        ret
        .cfi_endproc
        .size   oxbow_CallBelowBlock, .-oxbow_CallBelowBlock

// [[noreturn]] void oxbow_ContinueOnStack(void* newTop, void (*fn)())
        .globl  oxbow_ContinueOnStack
        .type   oxbow_ContinueOnStack, @function
oxbow_ContinueOnStack:
        .cfi_startproc
        movq    %rsi, %r12
        movq    %rdi, %r13
        subq    $8, %rsp
        movq    %r13, %rdi
        call    oxbow_LeaveStack
        movq    %r13, %rsp
        .cfi_def_cfa rsp, 0
        .cfi_undefined rip
        call    oxbow_ArriveOnStack
        call    *%r12
        ud2
        .cfi_endproc
        .size   oxbow_ContinueOnStack, .-oxbow_ContinueOnStack

// First code of a new task. BuildInitialFrame left entry in r12, its argument in r13 and
// the exit routine in r14. Unwinding and backtraces end here.
        .globl  oxbow_TaskTrampoline
        .type   oxbow_TaskTrampoline, @function
oxbow_TaskTrampoline:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        movq    %r12, %rdi
        movq    %r13, %rsi
        call    oxbow_RunTask
        call    *%r14
        ud2
        .cfi_endproc
        .size   oxbow_TaskTrampoline, .-oxbow_TaskTrampoline

        .data
        .balign 8
        .globl  oxbow_fp_control
        .hidden oxbow_fp_control
oxbow_fp_control:
        .quad   -1

        .section .note.GNU-stack,"",@progbits
