# options: -numcpus 2 -v
# Programs without RTEMS: Linux recognised by its symbols (its tasks cannot be
# shown; only a kernel with its system call entry is probed further), and bare
# metal where every processor is one thread.
echo ====
foreach image {linux_syscall linux_bss} {
    echo -- $image
    load $env(ZIRO_TARGET_DIR)/$image.elf
    thread info
    thread bt
    thread show
    thread regs 2
}
echo -- bare metal
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
wmem scenario 2
silent run -t 20000
thread info
thread bt
thread show 1
thread regs
thread regs 1
thread regs 3
thread regs 0
echo -- the symbols of a Linux kernel make a bare-metal program Linux, a load forgets it
symbols $env(ZIRO_TARGET_DIR)/linux_syscall.elf
thread info
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
thread info
