# options: -numcpus 1
# The thread table of each RTEMS version's layout (version text, table
# records, control blocks and saved contexts at that version's offsets), with
# a switched-out task's saved registers and backtrace.
echo ====
foreach image {rtems46 rtems48 rtems48_mp rtems410 rtems410_mp} {
    echo -- $image
    silent load $env(ZIRO_TARGET_DIR)/$image.elf
    silent run -t 200000
    thread info
    thread regs 0x0a010003
    thread bt 0x0a010003
}
