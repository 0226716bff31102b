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
