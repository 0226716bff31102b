# options: -numcpus 2 -set c=1 -set l=1 -set i=2 -set a=4
# Listings: counts that end at the address, several processors, errors; and
# the stepping window with the program's source lines, found through the
# cross toolchain's addr2line in the image's debug information.
echo ====
silent load $env(ZIRO_TARGET_DIR)/inspect.elf
wmem scenario 4
silent run -t 40000
disassemble hot_sum 6
disassemble main 4294967292
disassemble cold_step -3
disassemble work_loop 2 cpu0 cpu1
disassemble 0x40000000 1
catch {disassemble no_such_symbol} r; echo $r
catch {disassemble main 4x} r; echo $r
catch {disassemble main 1 2} r; echo $r
echo -- source lines while stepping
step 2
