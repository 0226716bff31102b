// The three decode tables, indexed directly by op2 and op3.
#include "core/exec.h"
#include "core/fpu.h"
#include "core/machine.h"

// Every slot is first set to its illegal handler, so any opcode that no register call claims still
// decodes to that handler; the register calls run afterwards and can overwrite one another's
// slots.
void init_decode_tables() {
  for (fmt2_handler &h : decode().fmt2) h = exec_illegal;
  for (arith_handler &h : decode().arith) h = arith_illegal;
  for (mem_handler &h : decode().mem) h = mem_illegal;
  register_arith_handlers(decode());
  register_branch_handlers(decode());
  register_mem_handlers(decode());
  fpu_register_handlers(decode());
}

void decode_set_arith(uint32_t op3, arith_handler handler) {
  // op3 is masked to six bits, so 0x41 lands in slot 1; a null handler puts back arith_illegal
  // rather than leaving an empty slot.
  decode().arith[op3 & 63] = handler ? handler : arith_illegal;
}

void decode_set_mem(uint32_t op3, mem_handler handler) {
  decode().mem[op3 & 63] = handler ? handler : mem_illegal;
}

event_node *cpu_event_create(cpu_state *cpu) {
  event_node *node = event_type_register_cpu(cpu_step_event, cpu);
  cpu->step_node = node;
  return node;
}
