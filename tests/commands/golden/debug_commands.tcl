# options: -numcpus 2
# Breakpoints and watchpoints on subsets of the processors, processor
# selection, entry points, symbols, device registers, debug flags and the
# debugger commands outside a debugger session, with their errors.
echo ====
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
echo -- breakpoints
puts [bp outer]
puts [bp watch -write counter cpu1]
puts [bp 0x40000102 cpu0 cpu1]
puts [bp hard touch cpu1]
puts [bp]
catch {bp watch -read counter} m; puts $m
catch {bp nosuch}
catch {bp outer cpu7} m; puts $m
catch {bp outer inner} m; puts $m
bp delete 2
puts [catch {bp delete x}]
bp delete 99
puts [bp watch]
bp delete
puts "<[bp]>"
echo -- processors
puts [cpu]
puts [cpu 1x]
puts [cpu 7]
puts [cpu 1]
catch {cpu active 7}
puts [catch {cpu active x}]
# The last processor and the first number past it.
foreach n {1 2} {
  puts "cpu $n: [cpu $n]"
  puts "cpu active $n: [catch {cpu active $n}]"
}
cpu active 0
cpu active
echo -- entry points
puts [ep]
catch {ep 0x40000002}
catch {ep nosuch}
ep outer cpu1
puts [ep]
ep clear cpu1
catch {ep clear x} m; puts $m
catch {ep 1 2} m; puts $m
echo -- symbols
puts [symbols lookup outer]
catch {symbols lookup 0x40000000} m; puts $m
catch {symbols lookup nosuch} m; puts $m
catch {symbols} m; puts $m
catch {symbols list -x} m; puts $m
puts [lrange [silent symbols list] 0 1]
symbols clear
catch {symbols lookup outer} m; puts $m
symbols $env(ZIRO_TARGET_DIR)/cmd_frames.elf
puts [symbols lookup outer]
catch {symbols $env(ZIRO_TARGET_DIR)/cmd_frames.bin}
echo -- devices
puts [info sys]
puts [info reg -l nivra0]
info reg 0x80000200
info reg 0x12345678
puts "<[info reg nivra0::level]>"
info reg nosuch
puts [dbgon list]
dbgon nosuchflag
echo -- debugger
catch {gdb reset} m; puts $m
catch {gdb postload x} m; puts $m
catch {gdb 1 2} m; puts $m
puts [list [catch {gdb 80} m] $m]
puts [list [catch {gdb 65536} m] $m]
catch {gdb 0x} m; puts $m
