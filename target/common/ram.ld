/* Default layout: the whole image in SRAM at 0x40000000, trap table first.
   The default system has 8 MiB of SRAM. */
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
