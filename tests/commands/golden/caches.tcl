# options: -numcpus 2
# The caches after a program read words with its caches on, and with them off:
# contents, how each cache answers an address, flushes, headers for several
# processors, and the errors.
echo ====
silent load $env(ZIRO_TARGET_DIR)/inspect.elf
echo -- caches on
wmem scenario 1
silent run -t 20000
dcache query words
# The fifth word, in the line of the first: by its symbol, the build places it.
dcache query [expr {[silent symbols lookup words] + 16}]
icache query main
dcache print
echo -- two processors: two headers, one processor: none
dcache query words cpu0 cpu1
dcache query words cpu1
dcache flush words cpu0 cpu1
dcache query words
dcache flush
dcache query [expr {[silent symbols lookup words] + 16}]
icache flush
icache query main
echo -- caches off
wmem scenario 2
silent run -t 20000
dcache query words
icache query main
echo -- errors
catch {dcache print now} r; echo $r
catch {dcache query} r; echo $r
catch {dcache query words main} r; echo $r
catch {dcache query no_such_symbol cpu0} r; echo $r
catch {dcache flush words main} r; echo $r
catch {dcache flush no_such_symbol cpu1} r; echo $r
catch {dcache print cpu7} r; echo $r
catch {dcache} r; echo $r
catch {icache query} r; echo $r
