// SDRAM model of the memory controller: storage, the cost of accesses from the
// SDRAM fields of mcfg2/mcfg3 (CAS, precharge, refresh, open rows) and the
// periodic refresh that stalls accesses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/sdram_timing.h"
#include "regs/registers/memctrl_regs.h"

struct bus_area;
struct bus_page;
struct bus_request;

// Zeroed simulated memory: 32-bit words in host byte order. calloc leaves large
// blocks to the host's lazily zeroed pages.
class word_storage {
 public:
  word_storage() = default;
  word_storage(const word_storage &) = delete;
  word_storage &operator=(const word_storage &) = delete;
  ~word_storage() { std::free(words_); }

  // Replaces the contents with `bytes` zeroed bytes; false when out of memory.
  bool allocate(size_t bytes) {
    release();
    if (bytes == 0) return true;
    words_ = static_cast<uint32_t *>(std::calloc((bytes + 3) / 4, sizeof(uint32_t)));
    if (!words_) return false;
    bytes_ = bytes;
    return true;
  }
  void release() {
    std::free(words_);
    words_ = nullptr;
    bytes_ = 0;
  }
  uint32_t *words() const { return words_; }
  size_t bytes() const { return bytes_; }

 private:
  uint32_t *words_ = nullptr;
  size_t bytes_ = 0;
};

constexpr uint32_t SDRAM_MIB = 1u << 20;

// The SDRAM fields of mcfg2 and mcfg3, from the register table.
constexpr reg_bitfield SDRAM_REFRESH = reg_field_of(memctrl_mcfg2_fields, "sdramrf");
constexpr reg_bitfield SDRAM_TRP = reg_field_of(memctrl_mcfg2_fields, "sdramtrp");
constexpr reg_bitfield SDRAM_TRFC = reg_field_of(memctrl_mcfg2_fields, "sdramtrfc");
constexpr reg_bitfield SDRAM_TCAS = reg_field_of(memctrl_mcfg2_fields, "sdramtcas");
constexpr reg_bitfield SDRAM_BANKSZ = reg_field_of(memctrl_mcfg2_fields, "sdrambanksz");
constexpr reg_bitfield SDRAM_COLSZ = reg_field_of(memctrl_mcfg2_fields, "sdramcolsz");
constexpr reg_bitfield SDRAM_CMD = reg_field_of(memctrl_mcfg2_fields, "sdramcmd");
constexpr reg_bitfield SDRAM_RELOAD = reg_field_of(memctrl_mcfg3_fields, "sdramreload");

// The timing state is the base: the page paths time SDRAM pages with it.
struct sdram_record : sdram_timing {
  word_storage storage;
  uint32_t physical_size = 0;           // bytes held; 0 = no SDRAM
  uint32_t configured_size = 0;         // bytes the registers address
  uint32_t bank_count = 1;              // 1 or 2
  uint32_t mask = 0;                    // min(configured, physical) - 1; 0 without SDRAM
  uint32_t refresh_enable = 0;          // mcfg2 sdramrf
  uint32_t trp = 0;                     // mcfg2 sdramtrp
  uint32_t trfc = 0;                    // mcfg2 sdramtrfc
  uint32_t cas = 0;                     // mcfg2 sdramtcas
  uint32_t bank_size_code = 0;          // mcfg2 sdrambanksz
  uint32_t column_size_code = 0;        // mcfg2 sdramcolsz
  uint32_t refresh_reload = 0;          // mcfg3 sdramreload
  uint32_t bank_bytes = 4 * SDRAM_MIB;  // derived values start as for all-zero fields
  uint32_t row_bytes = 512;
  uint16_t refresh_event_id = 0;
  uint32_t refresh_armed = 0;
  uint32_t cas_cycles = 0;
  uint32_t precharge_cycles = 0;
  uint32_t row_cycles = 0;
};

// Validates the bank count, allocates and announces the storage, registers the
// refresh event type: 0, or 1 when the storage or the event type is missing.
int sdram_setup(sdram_record *r);
// Takes the SDRAM fields of mcfg2 and mcfg3; `verbose` warns about a
// configured size beyond the physical one. Ends with sdram_timing_update.
void sdram_decode(sdram_record *r, uint32_t mcfg2, uint32_t mcfg3, bool verbose);
void sdram_timing_update(sdram_record *r);
// At every reset: no write or refresh in progress, no open rows.
void sdram_state_clear(sdram_record *r);
void sdram_refresh_event(void *record);

// Bus area callbacks; the owner is the record. A page of SDRAM is plain
// storage timed by sdram_read_cycles and sdram_write_cycles.
uint32_t *sdram_direct(void *owner, uint32_t address, uint32_t length);
int sdram_read(void *owner, bus_request *request, bus_area *area);
int sdram_write(void *owner, bus_request *request, bus_area *area);
bool sdram_page(void *owner, uint32_t page_address, bus_page *out);

void sdram_status_print(const sdram_record *r);
