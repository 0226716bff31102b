# options: -numcpus 1 -pr <target>/inspect.elf
# Profiling switched on at start-up: the first run counts from its start.
echo ====
run -t 100000
profile 3
profile 1 cpu0
