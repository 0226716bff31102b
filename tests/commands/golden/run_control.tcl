# options: -numcpus 1
# Starting, stepping, continuing for a time and resetting the frames program.
echo ====
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
echo -- run for no instruction: the processor at the entry point
puts [run -t 0]
echo -- step
step
step 3
step -v
echo -- cont 10 us
puts [cont 10 us]
echo -- cont 100 instructions
cont 100
echo -- reset
reset
ziro reg pc
ziro reg npc
echo -- run for 1 ms
puts [run -t 1 ms]
echo -- boot from the entry point for 50 cycles
puts [boot 0x40000000 50 c]
echo -- go on from an address for 2 instructions
go 0x40001000 2
echo -- errors
catch {cont 5 parsecs}
catch {step x}
catch {go}
catch {go -t}
