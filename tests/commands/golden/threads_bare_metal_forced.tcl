# options: -numcpus 2 -bmthreads
# "-bmthreads" shows bare-metal threads also for an RTEMS program: the
# thread table is left to the debugger.
echo ====
silent load $env(ZIRO_TARGET_DIR)/rtems410.elf
silent run -t 200000
thread info
thread bt
thread show
thread regs 2
