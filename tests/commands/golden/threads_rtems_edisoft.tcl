# options: -numcpus 1 -rtems 48-edisoft
# "-rtems 48-edisoft" reads the edisoft layout, though the version text
# alone would give 4.8.
echo ====
silent load $env(ZIRO_TARGET_DIR)/rtems48_edisoft.elf
silent run -t 200000
thread info
thread regs 0x0a010003
thread bt 0x0a010003
