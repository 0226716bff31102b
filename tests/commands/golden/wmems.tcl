# options: -numcpus 1
# wmems writes the text and its NUL; vwmems the same through the MMU.
echo ====
wmem 0x40000000 0xffffffff 0xffffffff 0xffffffff
wmems 0x40000001 hello
memb 0x40000000 12
vwmems 0x40000008 ab
memb 0x40000000 12
catch {wmems nosuchsymbol x} message
puts -nonewline $message
catch {vwmems 0x40000000 x cpu3}
