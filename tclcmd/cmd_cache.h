// The cache, MMU and memory-configuration commands: dcache and icache (print,
// query, flush), mmu with its register sub-commands, tlb and table, walk, and
// mcfg1..mcfg3 (the user reset values of the memory configuration registers).
#pragma once

void register_cmd_dcache();
void register_cmd_icache();
void register_cmd_mmu();
void register_cmd_walk();
void register_cmd_mcfg();

struct cmdline_ctx;
struct cmdline_option;
struct cmdline_args;
// A typed-parser argument that adds each processor word ("cpu" or "dev" and a
// number below 64) to the uint64_t mask at the record.
int cpu_mask_arg_option(cmdline_ctx *ctx, cmdline_option *option, cmdline_args *window,
                        void *record);
