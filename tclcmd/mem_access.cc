/*
 * Gives the commands untimed access to simulated memory through the system's debug hooks. Physical
 * reads zero-fill each word that nothing answers for and go on after it. Virtual accesses are
 * split into pieces that each translate through the processor's MMU on their own. Virtual writes
 * translate every piece before writing any, so a refused translation writes nothing.
 */
#include "tclcmd/mem_access.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/interruptible.h"
#include "core/machine.h"
#include "system/mmu.h"

namespace {

// A missing debug_mem_read hook counts as nothing read, so mem_read_phys zero-fills the range word
// by word.
uint32_t debug_read(uint32_t address, uint8_t *buffer, uint32_t length) {
  auto read = the_system_ops().debug_mem_read;
  return read ? read(address, buffer, length) : 0;
}

}  // namespace

void mem_read_phys(uint32_t address, uint8_t *buffer, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    const uint32_t got = debug_read(address + done, buffer + done, length - done);
    done += got;
    if (done >= length) break;
    // Nothing answers for this word: it reads as zero and the read goes on at
    // the next word, so a block that starts in a hole still shows what follows.
    const uint32_t at = address + done;
    // The skip runs to the next 4-byte boundary. From 0x1002 with 10 bytes left, 4 - (0x1002 & 3)
    // = 2 bytes are zeroed, and the next attempt starts aligned at 0x1004.
    const uint32_t skip = std::min(length - done, 4 - (at & 3));
    std::memset(buffer + done, 0, skip);
    done += skip;
  }
}

void mem_read_virt(cpu_state *cpu, uint32_t address, uint8_t *buffer, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    const uint32_t va = address + done;
    // Each piece ends at a page boundary, so one translation covers all of it.
    const uint32_t piece = std::min(length - done, MMU_PAGE_SIZE - (va & (MMU_PAGE_SIZE - 1)));
    uint32_t pa = va;
    if (mmu_debug_translate_checked(cpu, va, &pa) != 0 || !mem_range_fits(pa, piece))
      std::memset(buffer + done, 0, piece);
    else
      mem_read_phys(pa, buffer + done, piece);
    done += piece;
  }
}

uint32_t mem_write_phys(uint32_t address, const uint8_t *bytes, uint32_t length) {
  auto write = the_system_ops().debug_mem_write;
  return write ? write(address, bytes, length) : 0;
}

int mem_write_virt(cpu_state *cpu, uint32_t address, const uint8_t *bytes, uint32_t length,
                   uint32_t *untranslated) {
  struct piece {
    uint32_t physical, offset, length;
  };
  std::vector<piece> pieces;
  work_poll poll(1024);
  for (uint32_t done = 0; done < length;) {
    // Stopping here returns 2 before any byte is written, because all writes happen after this
    // loop.
    if (poll.stop()) return 2;
    const uint32_t va = address + done;
    const uint32_t n = std::min(length - done, 4 - (va & 3));
    uint32_t pa = va;
    if (mmu_debug_translate_checked(cpu, va, &pa) != 0) {
      *untranslated = va;
      return 1;
    }
    pieces.push_back({pa, done, n});
    done += n;
  }
  for (const piece &p : pieces) mem_write_phys(p.physical, bytes + p.offset, p.length);
  return 0;
}
