# options: -numcpus 1
# bt at a leaf function, a function with its own frame, the bottom of a deep
# recursion (the walk stops after 128 frames) and in a trap handler that runs
# with traps off.
echo ====
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
foreach {scenario title} {1 {a leaf} 2 {a function with a frame} 3 {a deep recursion} 4 {a trap handler}} {
    echo -- $title
    wmem scenario $scenario
    silent run -t 20000
    ziro reg pc
    bt
}
echo -- processor words
bt cpu0
catch {bt cpu1}
catch {bt now}
