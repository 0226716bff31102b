# options: -numcpus 1
# The thread words on one RTEMS program: before its tables exist, the
# executing, a switched-out and a never-run task, unknown ids, a saved frame
# chain that loops, the thread switch, and a program without POSIX threads.
echo ====
silent load $env(ZIRO_TARGET_DIR)/rtems410.elf
echo -- tables not yet built
thread info
thread regs 0x0a010001
silent run -t 200000
echo -- the executing task
thread regs
thread regs 0x0a010002
thread bt
echo -- a task that never ran
thread regs 0x0a010004
thread bt 0x0a010004
echo -- the idle thread ends its backtrace at its entry function
thread bt 0x09010001
echo -- unknown ids
thread regs 0x0a0100ff
thread bt 0x0a0100ff
echo -- the show word
thread show
thread show 0x0a010002
echo -- bad words
catch {thread regs x12}
catch {thread nosuch}
foreach {scenario title} {2 {inside the thread switch} 3 {restoring the next thread}} {
    echo -- $title
    silent load $env(ZIRO_TARGET_DIR)/rtems410.elf
    wmem scenario $scenario
    silent run -t 200000
    thread info
    thread bt
    thread regs 0x0a010003
}
echo -- a saved frame chain that loops on itself
silent load $env(ZIRO_TARGET_DIR)/rtems410.elf
wmem scenario 4
silent run -t 200000
thread bt 0x0a010003
echo -- no POSIX threads table
silent load $env(ZIRO_TARGET_DIR)/rtems410_no_posix.elf
silent run -t 200000
thread info
thread bt 0x0a010003
