// Memory controller: the one device that owns simulated memory. It maps the
// PROM, RAM and I/O areas of the bus, holds PROM, SRAM and (through the SDRAM
// model) SDRAM, computes the wait cycles of every access from mcfg1-mcfg3 and
// shows those registers in a 256-byte APB window.
#pragma once
#include <cstdint>
#include <vector>

#include "regs/registers/memctrl_regs.h"
#include "regs/regs.h"
#include "system/amba_bus.h"
#include "system/devices/sdram.h"

struct device_record;

// Memory settings of the start-up options; init writes the clamped sizes back.
struct memctrl_config {
  uint32_t sram_kib = 8192;
  uint32_t prom_kib = 8192;
  uint32_t sdram_mib = 32;
  uint32_t sram_banks = 1;   // "-banks": 1, 2 or 4
  uint32_t sdram_banks = 1;  // fixed
  uint32_t ram_width = 2;    // width code 0/1/2: 8, 16, 32 bit
  uint32_t prom_width = 2;
  uint32_t nosram = 0;                // "-nosram"
  uint32_t strict_reset = 0;          // "-strict_reset"
  uint32_t user_mcfg[3] = {0, 0, 0};  // "-mcfg1".."-mcfg3" and the mcfg commands
  uint32_t user_mcfg_set[3] = {0, 0, 0};
};

struct memctrl_state {
  device_record *device = nullptr;
  uint32_t prom_start = 0, prom_end = 0;
  uint32_t prom_decoded_size = 0;
  uint32_t prom_mask = 0xFFFFFFFFu, prom_size = 0;
  uint32_t prom_read_cycles = 0, prom_write_cycles = 0;
  uint32_t prom_width_shift = 0;
  uint32_t ram_start = 0, ram_end = 0;
  uint32_t ram_decoded_size = 0;
  uint32_t sram_bank_size = 0;
  uint32_t sram_mask = 0, sram_size = 0;
  uint32_t ram_read_cycles = 0, ram_write_cycles = 0, ram_rmw_cycles = 0;
  uint32_t ram_width_shift = 0;
  sdram_record sdram;
  uint32_t io_start = 0, io_end = 0;
  uint32_t mcfg_bank_size = 8192;
  uint32_t mcfg_bank_shift = 13;  // log2 of mcfg_bank_size
  uint32_t sdram_mapped = 0;
  uint32_t ram_cycle_shift = 0, prom_cycle_shift = 0;
  word_storage sram, prom;
  uint32_t mcfg1 = 0, mcfg2 = 0, mcfg3 = 0;
  uint32_t reg_base = 0, reg_size = 0, reg_mask = 0;
  bus_area prom_area, io_area, ram_areas[2];
  uint32_t ram_area_count = 0;
  memctrl_regs_params reg_params{};
  register_list regs = nullptr;
  uint32_t pnp_vendor = 0, pnp_device = 0;
  int32_t pnp_version = -1;  // -1: the variant's default
  uint32_t pnp_irq = 0;
  uint32_t ft_sram_variant = 0;  // simple FT SRAM controller
  uint32_t edac_variant = 0;     // controller with EDAC
  memctrl_config config;
  // Memory-error marks, one byte per 32-bit word (empty until a word is marked):
  // MEMCTRL_MARK_UNCORRECTABLE fails the processor's reads of the word.
  std::vector<uint8_t> ram_marks, prom_marks;
  uint32_t ram_mark_count = 0, prom_mark_count = 0;

  memctrl_state() = default;
  memctrl_state(const memctrl_state &) = delete;
  memctrl_state &operator=(const memctrl_state &) = delete;
  ~memctrl_state();
};

// The system's controller is the machine's memctrl_main().

// mcfg1-mcfg3 fields the controller acts on, from the register table.
constexpr uint32_t MCFG1_PWEN = reg_field_mask(memctrl_mcfg1_fields, "pwen");
constexpr uint32_t MCFG1_IOEN = reg_field_mask(memctrl_mcfg1_fields, "ioen");
constexpr uint32_t MCFG2_SE = reg_field_mask(memctrl_mcfg2_fields, "se");
constexpr uint32_t MCFG2_SI = reg_field_mask(memctrl_mcfg2_fields, "si");
constexpr uint32_t MCFG2_RMW = reg_field_mask(memctrl_mcfg2_fields, "rmw");
constexpr uint32_t MCFG2_SDRAMRF = SDRAM_REFRESH.mask();
constexpr uint32_t MCFG2_SDRAMCMD = SDRAM_CMD.mask();

// Held sizes of a nonzero configured size: rounded up to a power of two and
// clamped (SRAM 8 KiB per bank to 256 MiB, or 512 MiB with 2 or 4 banks; PROM
// 16 KiB to 512 MiB; SDRAM 4 MiB to 512 MiB per bank).
uint32_t memctrl_sram_kib_clamped(uint32_t kib, uint32_t banks);
uint32_t memctrl_prom_kib_clamped(uint32_t kib);
uint32_t memctrl_sdram_mib_clamped(uint32_t mib, uint32_t banks);

// Ranges, register window and identity before the options.
void memctrl_set_defaults(memctrl_state *s);
// The device record "mctrl<index>" with the controller's hooks (not yet registered).
device_record *memctrl_device_new(memctrl_state *s, int index);

// Device hooks.
int memctrl_init(void *owner);
void memctrl_pre_reset(void *owner, device_record *record);
void memctrl_reset(void *owner, device_record *record);
void memctrl_run_start(void *owner, device_record *record);

// Register window handlers (full bus address); both answer 0.
int memctrl_reg_read(void *owner, uint32_t address, uint32_t *out);
int memctrl_reg_write(void *owner, uint32_t address, uint32_t value);
// The store of a register write without recomputing the timing (user reset values).
void memctrl_reg_set(memctrl_state *s, uint32_t offset, uint32_t value);

void memctrl_bank_size_fields(memctrl_state *s, int full);
void memctrl_update_timing(memctrl_state *s);
void memctrl_decode_mcfg2(memctrl_state *s);
// First address above the memory that holds `address` (initial stack pointer).
uint32_t memctrl_ram_top(const memctrl_state *s, uint32_t address);
void sdram_settings_print(const memctrl_state *s);

// Bus area callbacks; the owner is the controller.
uint32_t *memctrl_rom_direct(void *owner, uint32_t address, uint32_t length);
int memctrl_rom_read(void *owner, bus_request *request, bus_area *area);
int memctrl_rom_write(void *owner, bus_request *request, bus_area *area);
bool memctrl_rom_page(void *owner, uint32_t page_address, bus_page *out);
uint32_t *memctrl_ram_direct(void *owner, uint32_t address, uint32_t length);
int memctrl_sram_read(void *owner, bus_request *request, bus_area *area);
int memctrl_sram_write(void *owner, bus_request *request, bus_area *area);
bool memctrl_sram_page(void *owner, uint32_t page_address, bus_page *out);
int memctrl_ram_absent_read(void *owner, bus_request *request, bus_area *area);
int memctrl_ram_absent_write(void *owner, bus_request *request, bus_area *area);
uint32_t *memctrl_io_direct(void *owner, uint32_t address, uint32_t length);
int memctrl_io_read(void *owner, bus_request *request, bus_area *area);
int memctrl_io_write(void *owner, bus_request *request, bus_area *area);

// Memory-error marks of words of RAM and PROM. A correctable mark is (bit * 4 + 1); the
// uncorrectable mark makes every processor read of the word an access error.
constexpr uint8_t MEMCTRL_MARK_UNCORRECTABLE = 2;
// 0, or 1 when the address is in neither RAM nor PROM. A word marked again is counted once.
int memctrl_mark_set(memctrl_state *s, uint32_t address, uint8_t mark);
// The mark of the word (0 outside RAM and PROM).
uint8_t memctrl_mark_get(const memctrl_state *s, uint32_t address);
void memctrl_marks_clear(memctrl_state *s);
// Calls fn for every marked RAM word in address order.
void memctrl_ram_marks_each(const memctrl_state *s,
                            void (*fn)(void *user, uint32_t address, uint8_t mark), void *user);

// Memory settings of the start-up options, applied to a controller's
// configuration: 0, or 1 for a value outside the option's choices.
int memctrl_set_sram_banks(memctrl_state *s, uint32_t banks);      // "-banks" 1|2|4
int memctrl_set_ram_width_bits(memctrl_state *s, uint32_t bits);   // "-ramwidth" 8|16|32
int memctrl_set_prom_width_bits(memctrl_state *s, uint32_t bits);  // "-romwidth" 8|16|32
void memctrl_set_nosram(memctrl_state *s, bool on);                // "-nosram"
void memctrl_set_strict_reset(memctrl_state *s, bool on);          // "-strict_reset"
void memctrl_set_sizes(memctrl_state *s, uint32_t sram_kib, uint32_t prom_kib, uint32_t sdram_mib);
// User reset value of mcfg<n> (n = 1..3), stored at run start; 1 for another n.
int memctrl_set_user_mcfg(memctrl_state *s, int n, uint32_t value);

// The controller's start-up options, for the option parser: each applies its
// word (null for a switch) to the controller and answers 0, or 1 when the word
// is not one of the option's choices.
struct memctrl_option {
  const char *name;
  const char *syntax;  // "" for a switch
  const char *help;    // short help; "" when the option has none of its own
  bool hidden;
  int (*apply)(memctrl_state *s, const char *word);
};
constexpr int MEMCTRL_OPTION_COUNT = 11;
extern const memctrl_option memctrl_options[MEMCTRL_OPTION_COUNT];
const memctrl_option *memctrl_option_find(const char *name);
