# options: -numcpus 1 -nothreads
# "-nothreads": no threads, also for an RTEMS program.
echo ====
silent load $env(ZIRO_TARGET_DIR)/rtems410.elf
silent run -t 200000
thread info
thread bt
thread show
thread regs
thread regs 1
