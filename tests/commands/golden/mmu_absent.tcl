# options: -nommu
# Without an MMU every MMU command says so and succeeds.
echo ====
foreach c {{mmu} {mmu ctx 1} {mmu tlb} {mmu table} {walk 0x40000000}} {
    echo "$c: [catch $c r] {$r}"
}
