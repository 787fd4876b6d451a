# Start-up of the .COM image. MS-DOS enters at 0100h with CS = DS = ES = SS
# on the program segment prefix and SP near the top of the segment. Until
# the processor is known to be a 386, only 8086 instructions run here.
        .code16
        .section .start, "ax"
        .globl  _start
_start:
        cld
        # MS-DOS 1 has neither function 0Ah's record layout nor 4Ch.
        mov     $0x30, %ah
        int     $0x21
        cmp     $2, %al
        jae     haveDos2
        mov     $needDos2, %dx
        mov     $0x09, %ah
        int     $0x21
        int     $0x20

haveDos2:
        # An 8086 or 80186 holds FLAGS bits 12-15 set, a 286 in real mode
        # holds them clear; only a 386 or later lets both through.
        pushf
        pop     %bx
        mov     %bx, %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      no386
        mov     %bx, %ax
        or      $0xF000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %bx
        popf
        test    $0xF000, %ax
        jz      no386

        # MS-DOS gives a .COM all the memory there is, but not always 64 KiB.
        cmp     $__stack_floor, %sp
        jb      noMemory

        # MS-DOS does not clear the memory behind the image.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb

        # The compiled code addresses the stack through ESP.
        movzwl  %sp, %esp
        calll   tavlinStart
        int     $0x20                   # not reached: the program ends itself

no386:
        mov     $need386, %dx
        jmp     refuse
noMemory:
        mov     $needMemory, %dx
refuse:
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

needDos2:
        .ascii  "This program needs MS-DOS 2.0 or later.\r\n$"
need386:
        .ascii  "This program needs a 386 or later.\r\n$"
needMemory:
        .ascii  "Not enough memory.\r\n$"
