/* The .COM image: one 64 KiB segment shared by code, data and stack. MS-DOS
   loads the file at offset 0100h behind the program segment prefix; the
   zeroed data follows the file, and at least STACK_RESERVE bytes must be
   left between its end and the stack's top at 0FFFEh. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_RESERVE = 4096;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        *(.data .data.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    __image_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __stack_floor = __bss_end + STACK_RESERVE;
    ASSERT(__stack_floor <= 0xFFFE, "the image, its data and its stack do not fit one 64 KiB segment")
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
