/* Boot from PROM: code and constants in the 8 MiB PROM at 0, the trap table
   at the reset address; .data is copied to SRAM at start-up. */
/* crt0 needs from any linker script: .text.traptable first, on a 4 KiB
   boundary; __stack_top; __use_boot_stack (1: take the simulator's boot
   stack when it gave one); __data_load, __data_start, __data_end;
   __bss_start, __bss_end (all word-aligned). */
OUTPUT_FORMAT("elf32-sparc", "elf32-sparc", "elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_start)

MEMORY
{
    rom (rx) : ORIGIN = 0x00000000, LENGTH = 8M
    ram (rwx) : ORIGIN = 0x40000000, LENGTH = 8M
}

__stack_top = ORIGIN(ram) + LENGTH(ram);
__use_boot_stack = 0;

SECTIONS
{
    .text :
    {
        __text_start = .;
        KEEP(*(.text.traptable))
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        __text_end = .;
    } > rom

    .rodata : ALIGN(8)
    {
        *(.rodata .rodata.*)
    } > rom

    .data : ALIGN(8)
    {
        __data_start = .;
        *(.data .data.*)
        *(.sdata .sdata.*)
        . = ALIGN(8);
        __data_end = .;
    } > ram AT > rom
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
