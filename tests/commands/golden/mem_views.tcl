# options: -numcpus 1
# The memory views on known data: odd addresses and lengths, every unit,
# the result forms and the errors.
echo ====
wmem 0x40000000 0x41424344 0x45464748 0x0000abcd 0x80000001
wmems 0x40000010 "text with\ta tab"
echo -- odd addresses and lengths
mem 0x40000003 2
mem 0x40000002 6
memh 0x40000003 5
memb 0x40000005 11
echo -- default length
mem 0x40000000
memh 0x40000000
memb 0x40000000
echo -- results
puts [silent mem 0x40000008 8]
puts [silent mem -x 0x40000008 8]
puts [silent mem -hex 0x40000008 8]
puts [silent memh -hex -x 0x40000008 8]
puts [silent memb -ascii 0x40000010 15]
puts [silent mem -cstr 0x40000010 64]
echo -- virtual views with the MMU off
vmem 0x40000001 3
vmemb 0x40000000 3
echo -- the end of the address space
mem 0xfffffff4 100
echo -- errors
foreach command {{mem} {mem -a 0} {mem foo} {memh -asi 1 0} {mem -bsize 6 0} {mem 0 -- 1}} {
    catch $command message
    puts $message
}
