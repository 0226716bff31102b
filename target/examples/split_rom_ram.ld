/* The PROM layout squeezed into SRAM, for test systems without PROM: code
   in the lower 4 MiB as if it were read-only memory, .data copied at
   start-up into the upper 4 MiB. */
OUTPUT_FORMAT("elf32-sparc", "elf32-sparc", "elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_start)

MEMORY
{
    rom (rx) : ORIGIN = 0x40000000, LENGTH = 4M
    ram (rwx) : ORIGIN = 0x40400000, LENGTH = 4M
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
