// SDRAM model: storage, access costs and the periodic refresh.
#include "system/devices/sdram.h"

#include <algorithm>

#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/amba_bus.h"

namespace {

constexpr uint32_t DEFAULT_BANKS = 1;

// The mask is widened to 64 bits before adding one, so a mask of 0xFFFFFFFF gives a 2^32-byte
// window instead of wrapping to 0.
inline uint64_t window_bytes(const sdram_record *r) { return uint64_t{r->mask} + 1; }

}  // namespace

// The bank count is corrected before the size message so that the message shows the count in use.
// With physical_size 0 the allocation succeeds with no storage and no message is printed, so every
// access path must handle null words.
int sdram_setup(sdram_record *r) {
  if (r->bank_count != 1 && r->bank_count != 2) {
    sim_printf("sdram: %d is not a valid number of banks. Changing to default of %d banks.\n",
               static_cast<int>(r->bank_count), static_cast<int>(DEFAULT_BANKS));
    r->bank_count = DEFAULT_BANKS;
  }
  if (!r->storage.allocate(r->physical_size)) {
    sim_printf("Failed to allocate %u MiB SDRAM memory\n", r->physical_size / SDRAM_MIB);
    // Returning here leaves the refresh event type unregistered, so refresh_event_id stays as it
    // was.
    return 1;
  }
  if (r->physical_size)
    sim_printf("Allocated %u MiB SDRAM memory, in %d bank%s at 0x%08x\n",
               r->physical_size / SDRAM_MIB, static_cast<int>(r->bank_count),
               r->bank_count == 2 ? "s" : "", r->start);
  // refresh_armed is cleared because arming happens only in sdram_timing_update, on the first
  // decode with refresh enabled.
  r->refresh_event_id = event_type_register_hidden(sdram_refresh_event, r);
  r->refresh_armed = 0;
  // An event id of 0 means the registration failed.
  return r->refresh_event_id == 0 ? 1 : 0;
}

void sdram_decode(sdram_record *r, uint32_t mcfg2, uint32_t mcfg3, bool verbose) {
  r->refresh_enable = SDRAM_REFRESH.get(mcfg2);
  r->trp = SDRAM_TRP.get(mcfg2);
  r->trfc = SDRAM_TRFC.get(mcfg2);
  r->cas = SDRAM_TCAS.get(mcfg2);
  r->bank_size_code = SDRAM_BANKSZ.get(mcfg2);
  r->column_size_code = SDRAM_COLSZ.get(mcfg2);
  r->refresh_reload = SDRAM_RELOAD.get(mcfg3);
  // Each bank holds 4 MiB shifted left by the bank-size code. For example, code 2 with 2 banks
  // gives (4 << 2) × 2 = 32 MiB.
  r->configured_size = ((4u << r->bank_size_code) * r->bank_count) * SDRAM_MIB;
  if (r->physical_size == 0) {
    r->mask = 0;
  } else if (r->configured_size > r->physical_size) {
    if (verbose) sim_printf("WARNING: trying to use more SDRAM than physically configured!\n");
    r->mask = r->physical_size - 1;
  } else {
    r->mask = r->configured_size - 1;
  }
  // The derived timing must follow every decode, because the access costs and the refresh arming
  // read these fields.
  sdram_timing_update(r);
}

void sdram_timing_update(sdram_record *r) {
  // Both sizes are powers of two, so counting trailing zeros gives their log2. For example, column
  // code 0 gives row_bytes 512 and row_shift 9, which matches the header's starting values.
  r->bank_bytes = (4u << r->bank_size_code) * SDRAM_MIB;
  r->row_bytes = 256u << (r->column_size_code + 1);
  r->bank_shift = static_cast<uint32_t>(__builtin_ctz(r->bank_bytes));
  r->row_shift = static_cast<uint32_t>(__builtin_ctz(r->row_bytes));
  // For example, cas 1 gives a read latency of 7 and 3 CAS cycles, and trp 1 gives 5 precharge
  // cycles.
  r->read_latency = 2 * r->cas + 5;
  r->cas_cycles = r->cas + 2;
  r->precharge_cycles = 2 * r->trp + 3;
  r->row_cycles = 2 * r->trp + 3 + r->trfc;
  // The subtraction is unsigned. When trfc is below cas it wraps to a large value, and write_flat
  // is false.
  r->write_flat = r->trfc - r->cas <= 3 && r->trp == 0;
  r->write_flat_cycles = r->cas + 5;
  r->write_row_cycles = r->trfc > 3 ? r->row_cycles : r->cas + 2 * r->trp + 6;
  r->write_bank_cycles = r->cas_cycles + r->precharge_cycles + 2;
  r->write_hidden = uint64_t{r->trfc} + 2 * r->trp + 2;
  r->write_floor = r->cas + 4;
  // Without an event type, from a setup that has not run or has failed, only the timing is
  // updated.
  if (r->refresh_event_id == 0) return;
  // Arming happens only on a change of the enable bit, so a decode that leaves refresh on does not
  // push back a pending refresh. The first refresh comes refresh_reload cycles after arming.
  if (r->refresh_enable && !r->refresh_armed) {
    r->refresh_armed = revent_prearg(r->refresh_event_id, r->refresh_reload) == 0;
  } else if (!r->refresh_enable && r->refresh_armed) {
    event_remove_id(r->refresh_event_id);
    r->refresh_armed = 0;
  }
}

void sdram_state_clear(sdram_record *r) {
  r->busy_until = 0;
  r->refresh_busy_until = 0;
  // An open_row of -1 marks a bank with no open row.
  r->open_row[0] = r->open_row[1] = -1;
  // A restart empties the event queue: the next decode arms the refresh again.
  if (r->refresh_event_id != 0 && r->refresh_armed) event_remove_id(r->refresh_event_id);
  r->refresh_armed = 0;
}

// Each refresh keeps the SDRAM busy for trfc + 3 cycles. For example, with now 1000,
// refresh_busy_until 990 and trfc 4, the refresh starts at 1000 and ends at 1007.
void sdram_refresh_event(void *record) {
  auto *r = static_cast<sdram_record *>(record);
  const uint64_t now = sim_now();
  // A refresh starts no earlier than now, also when no access has waited for
  // the previous one.
  const uint64_t start = std::max(r->refresh_busy_until, now);
  r->refresh_busy_until = start + r->trfc + 3;
  // The period is never shorter than one refresh, so refreshes cannot overlap. For example, reload
  // 780 and trfc 4 give a period of 781.
  const uint32_t period = std::max(r->trfc + 3, r->refresh_reload + 1);
  r->refresh_armed = revent_prearg(r->refresh_event_id, period) == 0;
}

// The result is null when there is no storage, or when the range starts below the SDRAM or ends
// past its physical end. The end test is done in 64 bits so that an address near 4 GiB cannot
// wrap.
uint32_t *sdram_direct(void *owner, uint32_t address, uint32_t length) {
  auto *r = static_cast<sdram_record *>(owner);
  uint32_t *words = r->storage.words();
  if (!words || address < r->start) return nullptr;
  if (uint64_t{address} + length > uint64_t{r->start} + r->physical_size) return nullptr;
  // The processor wraps at the configured size: a range across the wrap is not one block.
  const uint32_t offset = address & r->mask;
  if (offset + uint64_t{length} > window_bytes(r)) return nullptr;
  return words + offset / 4;
}

int sdram_read(void *owner, bus_request *request, bus_area *) {
  auto *r = static_cast<sdram_record *>(owner);
  const uint32_t n = request->count;
  // The cost is charged before the data is fetched, so a read with no storage is timed as well.
  request->cycles += sdram_read_cycles(r, n, sim_now());

  uint32_t *words = r->storage.words();
  if (!words) {
    // Without storage every word reads as zero.
    for (uint32_t i = 0; i < n; i++) request->data[i] = 0;
    return 0;
  }
  const uint32_t offset = request->address & r->mask & ~3u;
  // When all n words lie inside the window, the request is pointed into the storage and nothing is
  // copied.
  if (offset + 4 * uint64_t{n} <= window_bytes(r)) {
    request->data = words + offset / 4;
  } else {
    // Otherwise each word wraps on its own. For example, with mask 0xFFFF and a 2-word read at
    // offset 0xFFFC, the second word comes from offset 0.
    for (uint32_t i = 0; i < n; i++)
      request->data[i] = words[((request->address + 4 * i) & r->mask) / 4];
  }
  return 0;
}

int sdram_write(void *owner, bus_request *request, bus_area *) {
  auto *r = static_cast<sdram_record *>(owner);
  const uint32_t address = request->address;
  const uint32_t s = request->size;

  if (uint32_t *words = r->storage.words()) {
    const uint32_t first = address & ~3u;
    // Size 3 stores two words, and each one wraps at the mask on its own. Any other size goes to
    // memory_store_sized, which is given the full byte address.
    if (s == 3) {
      words[(first & r->mask) / 4] = request->data[0];
      words[((first + 4) & r->mask) / 4] = request->data[1];
    } else {
      memory_store_sized(&words[(first & r->mask) / 4], address, s, request->data[0]);
    }
  }
  // Writes are timed even when there is no storage to hold the data.
  request->cycles += sdram_write_cycles(r, address, s, sim_now());
  return 0;
}

bool sdram_page(void *owner, uint32_t page_address, bus_page *out) {
  auto *r = static_cast<sdram_record *>(owner);
  uint32_t *words = r->storage.words();
  const uint32_t offset = page_address & r->mask;
  // The page is refused unless all BUS_PAGE_SIZE bytes lie inside the window, because the page
  // path indexes the words without wrapping.
  if (!words || offset + uint64_t{BUS_PAGE_SIZE} > window_bytes(r)) return false;
  out->words = words + offset / 4;
  out->writable = 1;
  // The record goes with the page so that page accesses can be timed through sdram_read_cycles and
  // sdram_write_cycles.
  out->sdram = r;
  return true;
}

void sdram_status_print(const sdram_record *r) {
  sim_printf("\nSDRAM status\n");
  sim_printf("------------\n");
  sim_printf("Physical size     : %d MiB\n", static_cast<int>(r->physical_size / SDRAM_MIB));
  sim_printf("Number of banks   : %d\n", static_cast<int>(r->bank_count));
  sim_printf("\n");
  sim_printf("Configured size   : %d MiB\n", static_cast<int>(r->configured_size / SDRAM_MIB));
  sim_printf("Bank size         : %d MiB\n", static_cast<int>(4u << r->bank_size_code));
  // Bank code 7 with column code 3 is printed as 4096 bytes. Every other pair is printed as 256 <<
  // column code.
  if (r->bank_size_code == 7 && r->column_size_code == 3)
    sim_printf("Column size       : 4096 bytes\n");
  else
    sim_printf("Column size       : %d bytes\n", static_cast<int>(256u << r->column_size_code));
  sim_printf("\n");
  sim_printf("Refresh           : %s\n", r->refresh_enable ? "enabled" : "disabled");
  sim_printf("Refresh rate      : %d clocks\n", static_cast<int>(r->refresh_reload));
  // The timing lines add fixed offsets to the raw fields: 2 for CAS and tRP, and 3 for tRFC.
  sim_printf("CAS delay         : %d clocks\n", static_cast<int>(r->cas + 2));
  sim_printf("tRP timing        : %d clocks\n", static_cast<int>(r->trp + 2));
  sim_printf("tRFC timing       : %d clocks\n", static_cast<int>(r->trfc + 3));
}
