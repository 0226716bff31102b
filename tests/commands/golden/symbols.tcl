# options: -numcpus 1
# Addresses given by symbol name to the commands, and functions named by
# address in what they print.
echo ====
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
mem memory_text 48
puts [silent mem -cstr memory_text 64]
memb scenario 4
wmem scenario 2
puts [silent mem scenario 4]
wmems counter abc
puts [silent mem -cstr counter 8]
echo -- start words by name
go outer 0
ziro reg pc
run leaf_spin 0
step 2
echo -- unknown names
catch {go nosuch}
catch {bload $env(ZIRO_TARGET_DIR)/cmd_frames.bin nosuch}
catch {mem nosuch} message
puts $message
catch {wmems nosuch x} message
puts -nonewline $message
echo -- a name that begins with a digit is a number
catch {go 1outer}
