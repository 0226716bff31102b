/*
 * Lists a processor's register windows from the oldest that holds a frame to the current one, each
 * with its stack pointer. It then maps stack memory in each listed window's 64-byte save area onto
 * that window's local and in registers. cpu_window_order must run first: the other three use only
 * the list it stored, so they see the windows as of that call.
 */
#include "core/window_order.h"

namespace {

constexpr uint32_t SAVE_AREA_BYTES = 64;  // 16 words: locals, then ins
constexpr int SP_REGISTER = 14;           // %o6
constexpr int FIRST_LOCAL = 16;

uint32_t *window_register(const cpu_state *cpu, uint32_t window, int r) {
  return window < MAX_NWINDOWS ? cpu->wmaps[window][r] : nullptr;
}

}  // namespace

void cpu_window_order(cpu_state *cpu) {
  cpu->window_order_count = 0;
  const uint32_t nw = cpu->last_window + 1;
  const uint32_t cwp = cpu->psr & PSR_CWP;
  if (nw == 0 || nw > MAX_NWINDOWS || cwp >= nw) return;
  // Mask of the implemented windows, e.g. 0xff for 8; only those WIM bits count.
  const uint32_t live = nw >= 32 ? 0xffffffffu : (1u << nw) - 1;
  const uint32_t wim = cpu->wim & live;
  // The window above the invalid one is the oldest that still holds a frame.
  uint32_t w = wim == 0 ? cwp : (static_cast<uint32_t>(__builtin_ctz(wim)) + nw - 1) % nw;
  for (uint32_t n = 0; n < nw; ++n) {
    const uint32_t *sp = window_register(cpu, w, SP_REGISTER);
    if (!sp) break;
    const int i = cpu->window_order_count++;
    cpu->window_order[2 * i] = static_cast<int32_t>(w);
    cpu->window_order[2 * i + 1] = static_cast<int32_t>(*sp);
    if (w == cwp) break;
    w = (w + nw - 1) % nw;
  }
}

int cpu_window_save_area_word(const cpu_state *cpu, uint32_t address, uint32_t *word) {
  for (int i = 0; i < cpu->window_order_count; ++i) {
    const uint32_t sp = cpu_window_order_sp(cpu, i);
    // A stack pointer that is not word aligned has no save area to speak of.
    if ((sp & 3) != 0 || address < sp || uint64_t{address} >= uint64_t{sp} + SAVE_AREA_BYTES)
      continue;
    const uint32_t window = cpu_window_order_window(cpu, i);
    const uint32_t *r =
        window_register(cpu, window, FIRST_LOCAL + static_cast<int>((address - sp) / 4));
    if (!r) continue;
    *word = *r;
    return static_cast<int>(window);
  }
  return -1;
}

int cpu_window_save_area_store(cpu_state *cpu, uint32_t address, uint32_t word) {
  for (int i = 0; i < cpu->window_order_count; ++i) {
    const uint32_t sp = cpu_window_order_sp(cpu, i);
    if ((sp & 3) != 0 || address < sp || uint64_t{address} >= uint64_t{sp} + SAVE_AREA_BYTES)
      continue;
    const uint32_t window = cpu_window_order_window(cpu, i);
    uint32_t *r = window_register(cpu, window, FIRST_LOCAL + static_cast<int>((address - sp) / 4));
    if (!r) continue;
    *r = word;
    return static_cast<int>(window);
  }
  return -1;
}

bool cpu_window_save_area_overlaps(const cpu_state *cpu, uint32_t address, uint32_t length) {
  if (length == 0) return false;
  // A 64-bit end keeps a range that reaches the top of the address space from wrapping.
  const uint64_t end = uint64_t{address} + length;
  for (int i = 0; i < cpu->window_order_count; ++i) {
    const uint32_t sp = cpu_window_order_sp(cpu, i);
    if ((sp & 3) != 0) continue;
    if (sp < end && address < uint64_t{sp} + SAVE_AREA_BYTES) return true;
  }
  return false;
}
