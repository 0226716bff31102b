# options: -numcpus 2
# The user's initial stack pointer per processor.
echo ====
silent load $env(ZIRO_TARGET_DIR)/inspect.elf
stack
stack 0x40400000 cpu1
stack
stack cpu1
stack cpu0 cpu1
stack words
stack clear cpu1
stack cpu0 cpu1
stack clear
catch {stack no_such_symbol} r; echo $r
catch {stack 1 2} r; echo $r
catch {stack clear now} r; echo $r
