# options: -numcpus 2
# The sampling profile of a program whose hot function does most of the work:
# before any sample, without symbols, the merged and per-processor reports, a
# processor that never started, row limits, and disabling.
echo ====
profile
profile 1
profile 2
catch {profile enable} r; echo "no symbols: $r"
silent load $env(ZIRO_TARGET_DIR)/inspect.elf
catch {profile enable 0} r; echo "period 0: $r"
catch {profile enable 12x} r; echo "bad period: $r"
profile enable 500
run -t 200000
echo -- merged
profile
echo -- rows
profile 2
echo -- one processor
profile cpu0
echo -- one that never started
profile cpu1
echo -- both
profile 3 cpu0 cpu1
profile off
silent cont 1000
profile 2
catch {profile many} r; echo $r
catch {profile 1 2} r; echo $r
profile 1 cpu9
profile on 250
profile disable
