/* The default layout with the backtrace tests' frames right after the trap table.
   The default system has 8 MiB of SRAM. */
/* crt0 needs from any linker script: .text.traptable first, on a 4 KiB
   boundary; __stack_top; __use_boot_stack (1: take the simulator's boot
   stack when it gave one); __data_load, __data_start, __data_end;
   __bss_start, __bss_end (all word-aligned). */
OUTPUT_FORMAT("elf32-sparc", "elf32-sparc", "elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_start)

MEMORY
{
    ram (rwx) : ORIGIN = 0x40000000, LENGTH = 8M
}

__stack_top = ORIGIN(ram) + LENGTH(ram);
__use_boot_stack = 1;

SECTIONS
{
    .text :
    {
        __text_start = .;
        KEEP(*(.text.traptable))
        /* The frames the tests walk, at a fixed place after the trap table. */
        KEEP(*(.text.frames))
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        __text_end = .;
    } > ram

    .rodata : ALIGN(8)
    {
        *(.rodata .rodata.*)
    } > ram

    .data : ALIGN(8)
    {
        __data_start = .;
        *(.data .data.*)
        *(.sdata .sdata.*)
        . = ALIGN(8);
        __data_end = .;
    } > ram
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : ALIGN(8)
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(.sbss .sbss.*)
        *(COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } > ram

    end = .;
    __end = .;

    /DISCARD/ : { *(.note.GNU-stack) *(.eh_frame) *(.eh_frame_hdr) }
}
