# options: -numcpus 1
# The FPU registers once the program has filled them.
echo ====
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
silent run -t 20000
float
float -v
catch {float cpu1}
