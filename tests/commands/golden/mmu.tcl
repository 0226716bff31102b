# options: -numcpus 2
# The MMU of a program that built its own page tables and runs in context 1
# with the MMU on: registers, the tables of a context, a walk, the TLBs, the
# register sub-commands, and the errors.
echo ====
silent load $env(ZIRO_TARGET_DIR)/inspect.elf
wmem scenario 3
silent run -t 40000
mmu
mmu cpu0 cpu1
echo -- tables
echo [mmu table]
echo [mmu table -v]
echo [mmu table 0 cpu0]
echo [mmu table 1 cpu1]
echo -- walks
walk 0x10001010
walk 0x40000000 cpu0
walk 0x20000000
mmu tlb
echo -- register sub-commands
mmu ctrl
mmu ctx
mmu ctxptr
mmu ctx 0x1ff cpu1
mmu ctxptr 0x40000123 cpu1
mmu ctrl 0 cpu1
mmu debug 2 cpu1
mmu debug
mmu cpu1
echo -- the context table pointer keeps its low 6 bits 0
foreach value {0x3f 0x40 0xffffffff 0x40000123} { mmu ctxptr $value cpu1 }
walk 0x10001010 cpu1
echo -- errors
catch {mmu now} r; echo $r
catch {mmu ctx 1 2} r; echo $r
catch {mmu ctx 12x} r; echo $r
catch {mmu debug 1 2} r; echo $r
catch {mmu tlb 3} r; echo $r
catch {mmu table cpu7} r; echo $r
catch {mmu table cpu0 cpu1} r; echo $r
catch {walk} r; echo $r
catch {walk 0x10000000 1} r; echo $r
catch {walk no_such_symbol} r; echo $r
