# options: -numcpus 1
# A watchpoint stops stores of every size into its word and reports the data
# each wrote; the store runs when the program goes on.
echo ====
# stb, sth, st, std, swap and ldstub into the word at 0x40001004, then a loop.
wmem 0x40000000 0x03100004 0x8410205a 0xc4286006 0x84102234 0xc4306006 0x84103ffb \
    0xc4206004 0x84102011 0x86102022 0xc4386000 0x84102007 0xc4786004 0xc4686007 \
    0x10800000 0x01000000
disassemble 0x40000000 15
puts [bp watch 0x40001006]
puts [go 0x40000000]
for {set i 0} {$i < 5} {incr i} {
  puts [silent mem 0x40001000 8]
  puts [cont]
}
puts [silent mem 0x40001000 8]
echo -- the store of the last stop runs, and the loop never stores
puts [cont 100]
puts [silent mem 0x40001000 8]
echo -- bp delete without an id deletes the watchpoints too: a new run passes the stores
wmem 0x40001000 0 0
puts [bp watch 0x40001000]
puts [bp]
bp delete
puts "<[bp]>"
puts [go 0x40000000 100]
puts [silent mem 0x40001000 8]
