# options: -numcpus 1
# Both register displays on known contents, names with values, windows and
# FPU registers, and what they refuse.
echo ====
silent load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
wmem scenario 5
silent run -t 20000
echo -- the older display
ziro reg
ziro reg w1
ziro reg w8
ziro reg l3
ziro reg f0
ziro reg y 0x99
foreach name {f0 f1 f9 f10 f31 f32} {ziro reg $name 0x3f800000}
ziro reg nosuch
echo -- reg
puts [reg]
echo -- names and values
puts [reg g1 123 g2]
puts [reg w1 i6 sp fp r9]
puts [reg f0 1.5 f1 3 d1 1.0]
puts [reg d1 f2 f3]
puts [reg psr wim tbr pc npc y fsr]
puts [reg w3]
echo -- errors
foreach command {{reg g0 1} {reg w3 1} {reg psr 0x0000001f} {reg w8} {reg nosuch} {reg f32} {reg d16}
                 {reg asr18} {reg cpu0 g1} {reg g1 cpu0 cpu0} {reg cpu3} {reg -l -x} {reg -l -w -r}} {
    catch $command message
    puts $message
}
echo -- completion names
puts [llength [reg -l]]
puts [lrange [reg -l -w] 0 40]
puts [lsearch -all -inline [reg -l] {[a-z]*[a-z]}]
