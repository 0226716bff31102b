# options: -numcpus 2
# Instruction, merged and bus traces, their lengths and files, the Tcl
# results of inst, and the performance statistics.
echo ====
silent load $env(ZIRO_TARGET_DIR)/inspect.elf
inst len 8
ahb len 6
silent run -t 3000
echo -- inst
inst 4
inst -v 2
echo [inst 2]
inst 2 cpu0 cpu1
echo [inst 1 cpu0 cpu1]
echo [silent inst 1000]
echo [inst 1000]
echo -- files
inst -f $env(ZIRO_TMP)/inst.txt 3
echo [exec cat $env(ZIRO_TMP)/inst.txt]
hist -f $env(ZIRO_TMP)/hist.txt 3
echo [exec cat $env(ZIRO_TMP)/hist.txt]
ahb -f $env(ZIRO_TMP)/ahb.txt 2
echo [exec cat $env(ZIRO_TMP)/ahb.txt]
catch {inst -f $env(ZIRO_TMP)/no/such/folder/x.txt} r; echo $r
echo -- files that cannot be written, or not without waiting for a reader
exec mkfifo $env(ZIRO_TMP)/fifo
foreach c [list {inst -f /dev/full 3} {hist -f /dev/full 3} {ahb -f /dev/full 2} \
               [list inst -f $env(ZIRO_TMP)/fifo 3] [list hist -f $env(ZIRO_TMP)/fifo 3] \
               [list ahb -f $env(ZIRO_TMP)/fifo 2] {ahb -f /dev/null 2}] {
  echo "$c: [catch $c r] $r"
}
echo -- hist and ahb
hist 5
hist -v 2 cpu0
ahb 3
ahb
echo -- a negative length is the largest
inst -1
inst len -1 cpu1
ahb len -1
ahb -1
echo -- lengths
inst len 4194304 cpu1
inst len 4194305 cpu1
echo -- the other processor keeps its ring and entries
inst 2 cpu0
inst len 0
inst
inst len
ahb len
echo -- errors
echo [catch {inst -f} r] $r
echo [catch {hist -f} r] $r
echo [catch {ahb -f} r] $r
catch {inst 2x} r; echo $r
catch {inst 1 2} r; echo $r
catch {inst len 5x} r; echo $r
catch {inst len 1 2} r; echo $r
catch {hist 1 cpu0 cpu1} r; echo $r
catch {hist -x} r; echo $r
catch {ahb 5x} r; echo $r
catch {ahb len 5x} r; echo $r
echo -- perf
perf
perf cpu0
perf reset
perf
catch {perf now} r; echo $r
