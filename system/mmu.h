// SPARC Reference MMU of each processor: context table walks, two 16-entry
// TLBs, access permissions, referenced/modified write-back, fault status and
// fault address, the registers of ASI 0x19 and the debugging listings.
#pragma once
#include <cstdint>

#include "core/cpu.h"

struct Tcl_Obj;

constexpr int MMU_TLB_ENTRIES = 16;

// Access flags of a translation.
constexpr uint32_t MMU_ACCESS_FETCH = 1u << 0;
constexpr uint32_t MMU_ACCESS_WRITE = 1u << 1;
constexpr uint32_t MMU_ACCESS_SUPER = 1u << 2;
constexpr uint32_t MMU_ACCESS_DEBUG = 1u << 4;  // no side effects, untimed

// Fault types of the fault status register.
constexpr uint32_t MMU_FAULT_INVALID = 1;
constexpr uint32_t MMU_FAULT_PROTECTION = 2;
constexpr uint32_t MMU_FAULT_PRIVILEGE = 3;
constexpr uint32_t MMU_FAULT_TRANSLATION = 4;
constexpr uint32_t MMU_FAULT_WRITEBACK = 5;

// Table entry types (bits 1-0).
constexpr uint32_t MMU_ET_INVALID = 0;
constexpr uint32_t MMU_ET_PTD = 1;
constexpr uint32_t MMU_ET_PTE = 2;
constexpr uint32_t MMU_ET_RESERVED = 3;

constexpr uint32_t MMU_PTE_CACHEABLE = 1u << 7;
constexpr uint32_t MMU_PTE_MODIFIED = 1u << 6;
constexpr uint32_t MMU_PTE_REFERENCED = 1u << 5;

// Register offsets of ASI 0x19 (address bits 10-8).
constexpr uint32_t MMU_REG_CONTROL = 0x000;
constexpr uint32_t MMU_REG_CONTEXT_TABLE_POINTER = 0x100;
constexpr uint32_t MMU_REG_CONTEXT = 0x200;
constexpr uint32_t MMU_REG_FAULT_STATUS = 0x300;
constexpr uint32_t MMU_REG_FAULT_ADDRESS = 0x400;

// Walk levels: 3 context table, 2 region, 1 segment, 0 page.
constexpr uint32_t MMU_LEVEL_CONTEXT = 3;
constexpr uint32_t MMU_LEVEL_PAGE = 0;

struct tlb_entry {
  uint8_t flags;  // bit 0 valid
  uint32_t tag;
  uint32_t mask;
  uint32_t context;
  uint32_t level;
  uint32_t pte;
  uint32_t pte_address;
};

struct mmu_state {
  uint32_t enable;
  uint32_t no_fault;
  uint32_t control_bit7;
  uint32_t context;
  uint32_t context_table_pointer;
  uint32_t fault_valid;
  uint32_t overwrite;
  uint32_t fault_instruction;
  uint32_t fault_write;
  uint32_t fault_supervisor;
  uint32_t fault_level;
  uint32_t tlb_disable;
  uint32_t fault_type;
  uint32_t fault_address;
  uint32_t debug_level;
  tlb_entry itlb[MMU_TLB_ENTRIES];
  tlb_entry dtlb[MMU_TLB_ENTRIES];
  uint32_t itlb_next;
  uint32_t dtlb_next;
  cpu_state *cpu;
};

// Each processor's MMU is the machine's (mmu_states()), and so is the bit
// position of TD in the control register (mmu_td_position(): "-tlbdispos", 15 or 31).

// Clears everything but the back pointer (restart).
void mmu_clear(mmu_state *mmu, cpu_state *cpu);

int mmu_translate(mmu_state *mmu, uint32_t va, uint32_t *pa, uint32_t flags, uint32_t *cacheable,
                  uint32_t *cycles);
int mmu_record_fault(mmu_state *mmu, uint32_t type, uint32_t address, uint32_t flags,
                     uint32_t level);
void mmu_tlb_flush(mmu_state *mmu);

// Registers of ASI 0x19, selected by address bits 10-8.
uint32_t mmu_register_read(mmu_state *mmu, uint32_t address);
void mmu_register_write(mmu_state *mmu, uint32_t address, uint32_t value);
uint32_t mmu_control_read(const mmu_state *mmu);
void mmu_control_write(mmu_state *mmu, uint32_t value);
uint32_t mmu_fault_status_read(const mmu_state *mmu);  // without clearing
void mmu_fault_status_write(mmu_state *mmu, uint32_t value);
uint32_t mmu_fault_address_read(const mmu_state *mmu);
void mmu_fault_address_write(mmu_state *mmu, uint32_t value);

// The MMU set of the memory callbacks.
int mmu_fetch(cpu_state *cpu, uint32_t va, uint32_t *out);
int mmu_load(cpu_state *cpu, uint32_t flags, uint32_t va, uint32_t *out, int doubleword);
int mmu_store(cpu_state *cpu, uint32_t asi, uint32_t va, const uint32_t *data, int size);

// Physical address of a virtual one for debug access; the address itself when
// the MMU is off or the translation fails.
uint32_t mmu_debug_translate(cpu_state *cpu, uint32_t address);
// The same, telling a failed translation apart: 0 ok (the MMU off included),
// 1 when the enabled MMU does not map the address (*physical is then the address).
int mmu_debug_translate_checked(cpu_state *cpu, uint32_t address, uint32_t *physical);
// Smallest page the SRMMU maps: a translation holds for the whole page.
constexpr uint32_t MMU_PAGE_SIZE = 4096;
// Reads through a context's tables (context < 0: physical); bytes read.
uint32_t debug_read_virtual(uint32_t context_table_pointer, int context, uint32_t address,
                            void *buffer, uint32_t length);

void mmu_tlb_print(const mmu_state *mmu, int instruction);
void mmu_walk_print(mmu_state *mmu, uint32_t address);
void mmu_table_print(mmu_state *mmu, uint32_t context, int verbose, Tcl_Obj *list);
