# options: -numcpus 1
# Every image format through load and bload, and what they refuse.
echo ====
echo -- ELF
load $env(ZIRO_TARGET_DIR)/cmd_frames.elf
echo -- S-records
load $env(ZIRO_TARGET_DIR)/cmd_frames.srec
echo -- S-records whose last record ends the file without a line break: one section line
set f [open $env(ZIRO_TARGET_DIR)/cmd_frames.srec]
set text [string trimright [read $f]]
close $f
set f [open $env(ZIRO_TMP)/open_end.srec w]
puts -nonewline $f $text
close $f
load $env(ZIRO_TMP)/open_end.srec
echo -- raw binary: at address 0, or where bload puts it
load $env(ZIRO_TARGET_DIR)/cmd_frames.bin
bload $env(ZIRO_TARGET_DIR)/cmd_frames.bin
bload $env(ZIRO_TARGET_DIR)/cmd_frames.bin 0x40100000
mem 0x40100000 16
echo -- a.out
load $env(ZIRO_TMP)/cmd_frames.aout
echo -- failures
catch {load $env(ZIRO_TMP)/missing.elf}
catch {load}
catch {bload}
catch {load $env(ZIRO_TARGET_DIR)/cmd_frames.elf $env(ZIRO_TMP)/missing.srec}
