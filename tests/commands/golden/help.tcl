# The help: a command, a topic with several entries, info, a native Tcl
# command, an unknown topic, the native list and the topic words.
echo ====
help mcfg1
help mmu
help info
help vorn
help pwd
help uart0_dbg
help nosuch
help sourcebase
# The commands the help names work as typed.
echo [catch {ziro set c=1}] [catch {ziro set l=1}]
help tcl and more
echo [help -list]
