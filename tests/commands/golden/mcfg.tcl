# The user reset values of the memory configuration registers.
echo ====
mcfg2
mcfg2 0x12
mcfg2
mcfg1 077
mcfg1
mcfg3
catch {mcfg3 12x} r; echo $r
catch {mcfg3 1 2} r; echo $r
mcfg3
echo -- run writes the user value, the command alone does not
silent load $env(ZIRO_TARGET_DIR)/inspect.elf
mem 0x80000008 4
mcfg3 0x12345000
mem 0x80000008 4
silent run -t 100
mem 0x80000008 4
