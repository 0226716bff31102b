// Attached terminals: terminal set, terminal runs, endpoint open and close,
// output, input conversions and the Ctrl+A escape keys.
#include "lib/ui/aterm/aterm.h"

#include <cstdio>
#include <cstring>

#include "core/output.h"
#include "core/run_loop.h"
#include "platform/host_clock.h"

namespace {

// The set that the argument-free aterm_open_endpoints and aterm_close_endpoints act on. It is null
// until aterm_set_program_set is called, and aterm_free clears it when that set is freed.
aterm_set *program_set = nullptr;

void internal_error(const char *what) {
  sim_printf("Internal error: lib/ui/aterm/aterm: missing %s\n", what);
}

// True for a null set, a negative index, or an index at or past count. For example, with count 2
// only 0 and 1 pass; the sign is checked before the unsigned cast.
bool bad_index(const aterm_set *set, int index) {
  return !set || index < 0 || static_cast<uint32_t>(index) >= set->count;
}

void log_bytes(aterm_term *t, const char *data, int n) {
  const aterm_params &p = t->set->params;
  // Logs only when both the terminal's own flag and the set's hook are set. n is passed through
  // unchanged, so -1 still means NUL-terminated text.
  if (t->log && p.log) p.log(p.log_user, t->name, data, n);
}

int endpoint_write(aterm_term *t, const char *data, int n) {
  aterm_endpoint *e = t->current;
  // Returns 0 when there is no current endpoint, which is the case before aterm_start and after
  // aterm_stop.
  return e && e->write ? e->write(e->user, n, data) : 0;
}

void notify(aterm_term *t, int attached, int input_disabled, int *result) {
  aterm_device *d = t->device;
  // *result is written only when the device has a notify hook. A caller that presets it to 0
  // therefore treats a device without the hook as accepting.
  if (d && d->notify) {
    const int r = d->notify(d->user, attached, input_disabled);
    if (result) *result = r;
  }
}

void close_endpoint(aterm_term *t) {
  aterm_endpoint *e = t->current;
  if (e && e->close) e->close(e->user);
}

// Free places in the input queue: with 1021 queued this gives 2.
uint32_t room(const aterm_term *t) { return ATERM_INPUT_SIZE - t->input_count; }

// One character into the device: straight to put_char when nothing is queued,
// else (or when it is busy) into the input buffer.
int put_one(aterm_term *t, int c) {
  aterm_device *d = t->device;
  // Direct delivery only when the queue is empty, so a character never overtakes queued ones. A
  // device result other than ATERM_EAGAIN (taken or error) is returned as is; busy falls through
  // to queueing.
  if (t->current && d && d->put_char && t->input_count == 0) {
    const int r = d->put_char(d->user, c);
    if (r != ATERM_EAGAIN) return r;
  }
  if (t->input_count >= ATERM_INPUT_SIZE) return ATERM_EAGAIN;
  t->input[t->input_count++] = static_cast<uint8_t>(c);
  return ATERM_OK;
}

// Printed in this order by escape key 'h'. Each line carries its own CR LF because output text
// gets no conversion.
constexpr const char *ESCAPE_HELP[] = {
    " Ctrl+A B      - Toggle delete->backspace conversion\r\n",
    " Ctrl+A C      - Send Ctrl+C to running application\r\n",
    " Ctrl+A D      - Toggle backspace->delete conversion\r\n",
    " Ctrl+A E      - Toggle local echo on/off\r\n",
    " Ctrl+A H      - Show this help message\r\n",
    " Ctrl+A N      - Toggle insert newline on carriage return\r\n",
    " Ctrl+A S      - Show current settings\r\n",
    " Ctrl+A Z      - Send Ctrl+Z to running application\r\n",
    " Ctrl+A Ctrl+A - Send a single Ctrl+A to running application\r\n",
};

void show_settings(aterm_term *t) {
  const struct {
    const char *label;
    uint32_t value;
  } rows[] = {
      {"Convert delete to backspace", t->del_to_bs},
      {"Convert backspace to delete", t->bs_to_del},
      {"Insert newline on carriage return", t->cr_to_crlf},
      {"Local echo", t->local_echo},
  };
  aterm_output_text(t, -1, "\r\n");
  for (const auto &r : rows) {
    char line[96];
    // Labels are padded to 36 columns; any non-zero flag prints ON.
    std::snprintf(line, sizeof line, " %-36s %s\r\n", r.label, r.value ? "ON" : "OFF");
    aterm_output_text(t, -1, line);
  }
}

// Ticks since start, scaled to milliseconds: 16,000 ticks at 1,000,000 per second give 16. A
// frequency of 0 yields 0, so a time limit then never ends a loop.
uint64_t elapsed_ms(uint64_t start) {
  const uint64_t f = host_ticks_frequency();
  if (f == 0) return 0;
  return (host_ticks() - start) * 1000 / f;
}

}  // namespace

// Copies *params, so the caller's struct need not outlive the set.
aterm_set *aterm_new(const aterm_params *params) {
  if (!params) {
    internal_error("params");
    return nullptr;
  }
  auto *set = new (std::nothrow) aterm_set;
  if (!set) return nullptr;
  set->params = *params;
  return set;
}

// Detaching first removes the run-loop hooks before the set goes. Terminals are freed with the
// vector; endpoints and devices are not.
void aterm_free(aterm_set *set) {
  if (set == program_set) aterm_set_program_set(nullptr);
  delete set;
}

int aterm_count(const aterm_set *set) { return set ? static_cast<int>(set->count) : 0; }

int aterm_add_terminal(aterm_set *set, aterm_device *device, aterm_term **out) {
  if (!set) {
    internal_error("priv");
    return ATERM_ERROR;
  }
  // Held in a unique_ptr, so *out stays valid when the vector grows.
  std::unique_ptr<aterm_term> t(new (std::nothrow) aterm_term{});
  if (!t) return ATERM_ERROR;
  t->set = set;
  t->device = device;
  t->del_to_bs = set->params.del_to_bs;
  t->bs_to_del = set->params.bs_to_del;
  t->cr_to_crlf = set->params.cr_to_crlf;
  t->local_echo = set->params.local_echo;
  t->log = set->params.log_default;
  // Named before count is incremented, so the first terminal is term0.
  std::snprintf(t->name, sizeof t->name, "term%u", set->count);
  if (out) *out = t.get();
  set->terms.push_back(std::move(t));
  set->count++;
  return ATERM_OK;
}

aterm_term *aterm_terminal(aterm_set *set, int index) {
  return bad_index(set, index) ? nullptr : set->terms[index].get();
}

int aterm_set_default_endpoint(aterm_set *set, int index, aterm_endpoint *endpoint) {
  if (bad_index(set, index)) return ATERM_ERROR;
  std::lock_guard<std::mutex> g(set->lock);
  // Refused during a run so that the endpoint a run uses cannot change under it.
  if (set->running) return ATERM_RUNNING;
  set->terms[index]->default_endpoint = endpoint;
  return ATERM_OK;
}

int aterm_set_log_flag(aterm_set *set, int index, uint32_t value) {
  if (bad_index(set, index)) return ATERM_ERROR;
  std::lock_guard<std::mutex> g(set->lock);
  if (set->running) return ATERM_RUNNING;
  set->terms[index]->log = value;
  return ATERM_OK;
}

// Clears stop and marks the set running. An endpoints array must hold count entries. Without one,
// current, active and input_disabled stay as they are; current is null after an aterm_stop.
int aterm_start(aterm_set *set, aterm_endpoint *const *endpoints) {
  if (!set) return ATERM_ERROR;
  std::lock_guard<std::mutex> g(set->lock);
  if (set->running) return ATERM_RUNNING;
  set->running = 1;
  set->stop.store(0);
  if (endpoints) {
    for (uint32_t i = 0; i < set->count; ++i) {
      aterm_term *t = set->terms[i].get();
      t->current = endpoints[i] ? endpoints[i] : t->default_endpoint;
      t->active = 0;
      t->input_disabled = 0;
    }
  }
  return ATERM_OK;
}

int aterm_stop(aterm_set *set) {
  if (!set) return ATERM_OK;
  std::lock_guard<std::mutex> g(set->lock);
  set->running = 0;
  // Endpoints are not closed here. aterm_close_endpoints closes through current, so it must run
  // before this.
  for (auto &t : set->terms) t->current = nullptr;
  return ATERM_OK;
}

// Lock-free: the interrupt path may run in a signal handler.
void aterm_set_stop(aterm_set *set, uint32_t value) {
  if (set) set->stop.store(value);
}
void aterm_clear_stop(aterm_set *set) { aterm_set_stop(set, 0); }

// The interrupt level becomes the stop value: non-zero ends drain loops and the console's reads,
// and 0 clears it.
void terminal_stop_on_interrupt(void *set, int level) {
  aterm_set_stop(static_cast<aterm_set *>(set), static_cast<uint32_t>(level));
}

void aterm_set_program_set(aterm_set *set) {
  program_set = set;
  // A null set removes both run-loop hooks. The cast selects the no-argument overload.
  run_terminals_open = set ? static_cast<void (*)()>(aterm_open_endpoints) : nullptr;
  run_terminals_close = set ? static_cast<void (*)()>(aterm_close_endpoints) : nullptr;
}
aterm_set *aterm_program_set() { return program_set; }

void aterm_open_endpoints() { aterm_open_endpoints(program_set); }
void aterm_close_endpoints() { aterm_close_endpoints(program_set); }

// For each terminal, open the current endpoint, decide whether it is attached, then tell the
// device. A refusal from the device or a failed attach closes the endpoint again and leaves the
// terminal inactive.
void aterm_open_endpoints(aterm_set *set) {
  if (!set) return;
  for (auto &owned : set->terms) {
    aterm_term *t = owned.get();
    aterm_endpoint *e = t->current;
    bool attached = false;
    if (e && e->open) {
      const int r = e->open(e->user);
      // Results 4 and 5 attach with input disabled; result 4 also prints a warning.
      if (r == ATERM_OPEN_NO_INPUT_WARN || r == ATERM_OPEN_NO_INPUT) {
        t->input_disabled = 1;
        if (r == ATERM_OPEN_NO_INPUT_WARN)
          aterm_output_text(t, -1, "\r\n  Warning: terminal input disabled\r\n");
        attached = true;
      } else if (r == 0) {
        // Without set_echo, or with input disabled, the endpoint attaches directly; otherwise
        // applying the terminal's echo flag must return 0.
        attached = !(e->set_echo && !t->input_disabled) ||
                   e->set_echo(e->user, t->local_echo ? 1 : 0) == 0;
      }
    }
    int n = 0;
    notify(t, attached, static_cast<int>(t->input_disabled), &n);
    t->active = attached && n == 0;
    if (n != 0) {
      // The device refused, so it gets no second notify.
      if (e) close_endpoint(t);
    } else if (!attached) {
      if (e) close_endpoint(t);
      // Unless keep_attached is set, a device told it was attached learns of the detach.
      if (!set->params.keep_attached) notify(t, 0, 0, nullptr);
    }
  }
}

void aterm_close_endpoints(aterm_set *set) {
  if (!set) return;
  for (auto &owned : set->terms) {
    aterm_term *t = owned.get();
    // Only terminals that aterm_open_endpoints left active are closed.
    if (!t->active) continue;
    // Every opened endpoint is closed, device or not: a console would
    // otherwise stay in raw mode.
    close_endpoint(t);
    if (!set->params.keep_attached) notify(t, 0, 0, nullptr);
    t->active = 0;
  }
}

int aterm_write(aterm_term *term, const uint8_t *bytes, int n) {
  if (!term || !term->active) return 0;
  const char *data = reinterpret_cast<const char *>(bytes);
  // Logged before the write, so bytes the endpoint cuts short are still in the log.
  log_bytes(term, data, n);
  return endpoint_write(term, data, n);
}

int aterm_read(aterm_term *term, uint8_t *buffer, int max) {
  if (!term || !term->active || term->input_disabled || max <= 0) return 0;
  if (term->input_count == 0) {
    aterm_endpoint *e = term->current;
    // The poll feeds aterm_input_char, which offers each character to the device's put_char while
    // the queue is empty. Characters the device takes there never reach this buffer.
    if (e && e->poll) e->poll(e->user, term, max);
    if (term->input_count == 0) return 0;
  }
  const uint32_t n = term->input_count < static_cast<uint32_t>(max) ? term->input_count
                                                                    : static_cast<uint32_t>(max);
  std::memcpy(buffer, term->input, n);
  // With 5 queued and max 3, three are copied and the last two move to the front.
  std::memmove(term->input, term->input + n, term->input_count - n);
  term->input_count -= n;
  return static_cast<int>(n);
}

// Does not check active, so messages go out during aterm_open_endpoints and whenever current is
// set.
int aterm_output_text(aterm_term *term, int n, const char *text) {
  if (!term) {
    internal_error("term");
    return 0;
  }
  log_bytes(term, text, n);
  return endpoint_write(term, text, n);
}

int aterm_input_char(aterm_term *term, int c) {
  if (!term) {
    internal_error("term");
    return ATERM_ERROR;
  }
  if (c == ATERM_NO_KEY) return ATERM_OK;
  if (term->cr_to_crlf && c == '\r') {
    const int r = put_one(term, '\r');
    // A CR that is not taken stops the LF. A CR taken before the LF meets a full queue stays
    // delivered.
    return r != ATERM_OK ? r : put_one(term, '\n');
  }
  // With del_to_bs set, 127 reaches the device as 8. If bs_to_del is also set, 127 still becomes 8
  // because this test comes first.
  if (term->del_to_bs && c == 127) return put_one(term, 8);
  if (term->bs_to_del && c == 8) return put_one(term, 127);
  return put_one(term, c);
}

int aterm_escape_key(aterm_term *term, int key) {
  if (!term) {
    internal_error("term");
    return ATERM_ERROR;
  }
  switch (key) {
    // Toggles with ! leave flags at 0 or 1.
    case 'b': term->del_to_bs = !term->del_to_bs; return ATERM_OK;
    case 'c': return put_one(term, 3);
    case 'd': term->bs_to_del = !term->bs_to_del; return ATERM_OK;
    case 'e':
      // A plain toggle: the complement of a flag of 1 would still read as on.
      term->local_echo = term->local_echo ? 0 : 1;
      // The endpoint hears of the change only with both a current endpoint and a device; its
      // result is ignored.
      if (term->current && term->device && term->current->set_echo)
        term->current->set_echo(term->current->user, static_cast<int>(term->local_echo));
      return ATERM_OK;
    case 'h':
      aterm_output_text(term, -1, "\r\n");
      for (const char *line : ESCAPE_HELP) aterm_output_text(term, -1, line);
      return ATERM_OK;
    case 'n': term->cr_to_crlf = !term->cr_to_crlf; return ATERM_OK;
    case 's': show_settings(term); return ATERM_OK;
    case 'z': return put_one(term, 26);
    case ATERM_CTRL_A:
    // ATERM_NO_KEY is what the console passes when Ctrl+A times out, so a lone Ctrl+A goes on.
    case ATERM_NO_KEY: return put_one(term, ATERM_CTRL_A);
    default:
      // Both places are checked first so Ctrl+A is never queued without its key. With one free
      // place, 'x' gives ATERM_EAGAIN; with two, Ctrl+A then 'x' is sent.
      if (room(term) < 2) return ATERM_EAGAIN;
      if (const int r = put_one(term, ATERM_CTRL_A)) return r;
      return put_one(term, key);
  }
}

// Log flags are left as they are.
int aterm_apply_defaults(aterm_set *set) {
  if (!set) return ATERM_ERROR;
  std::lock_guard<std::mutex> g(set->lock);
  if (set->running) return ATERM_RUNNING;
  for (auto &t : set->terms) {
    t->del_to_bs = set->params.del_to_bs;
    t->bs_to_del = set->params.bs_to_del;
    t->cr_to_crlf = set->params.cr_to_crlf;
    t->local_echo = set->params.local_echo;
  }
  return ATERM_OK;
}

int aterm_active_count(const aterm_set *set) {
  if (!set) return 0;
  int n = 0;
  for (const auto &t : set->terms) n += t->active ? 1 : 0;
  return n;
}

const char *aterm_device_name(aterm_set *set, int index) {
  aterm_term *t = aterm_terminal(set, index);
  return t && t->device ? t->device->name : nullptr;
}

const char *aterm_device_info(aterm_set *set, int index) {
  aterm_term *t = aterm_terminal(set, index);
  return t && t->device ? t->device->description : nullptr;
}

const char *aterm_endpoint_name(aterm_set *set, int index, aterm_endpoint *const *endpoints) {
  aterm_term *t = aterm_terminal(set, index);
  if (!t) return nullptr;
  // Mirrors aterm_start's choice: the run's array entry, else the default.
  if (endpoints && endpoints[index]) return endpoints[index]->name;
  return t->default_endpoint ? t->default_endpoint->name : nullptr;
}

int aterm_remove_endpoint(aterm_set *set, int index, const aterm_endpoint *endpoint) {
  if (bad_index(set, index)) return ATERM_ERROR;
  std::lock_guard<std::mutex> g(set->lock);
  if (set->running) return ATERM_RUNNING;
  aterm_term *t = set->terms[index].get();
  // Only the endpoint currently set as default is cleared; current is untouched.
  if (t->default_endpoint != endpoint) return ATERM_ERROR;
  t->default_endpoint = nullptr;
  return ATERM_OK;
}

// The one control operation an endpoint has: its local echo.
int aterm_endpoint_control(aterm_set *set, int index, int value) {
  if (bad_index(set, index)) return ATERM_ERROR;
  std::lock_guard<std::mutex> g(set->lock);
  if (set->running) return ATERM_RUNNING;
  aterm_endpoint *e = set->terms[index]->current;
  if (!e || !e->set_echo) return ATERM_ERROR;
  return e->set_echo(e->user, value);
}

// Copies device output to the endpoint, batched into lines, until get_char returns non-zero, stop
// is set, or limit_ms passes (-1: no limit). Returns get_char's non-zero result, or 0 when stopped
// by the flag or time.
int aterm_drain_device(aterm_term *term, int limit_ms) {
  if (!term) {
    internal_error("term");
    return ATERM_ERROR;
  }
  aterm_device *d = term->device;
  if (!d || !d->get_char) return ATERM_EAGAIN;
  char line[ATERM_INPUT_SIZE];
  int used = 0;
  int result = 0;
  const uint64_t start = host_ticks();
  for (;;) {
    int c = 0;
    const int r = d->get_char(d->user, &c);
    if (r != 0) {
      result = r;
      break;
    }
    line[used++] = static_cast<char>(c);
    // Flushing at 1022 characters keeps used inside the 1023-byte line even without a line feed.
    if (c == '\n' || used == static_cast<int>(ATERM_INPUT_SIZE) - 1) {
      aterm_output_text(term, used, line);
      used = 0;
    }
    if (term->set->stop.load()) break;
    if (limit_ms >= 0 && elapsed_ms(start) > static_cast<uint64_t>(limit_ms)) break;
  }
  if (used) aterm_output_text(term, used, line);
  return result;
}

int aterm_drain_all(aterm_set *set) {
  if (!set) return ATERM_ERROR;
  for (auto &t : set->terms)
    if (t->active) aterm_drain_device(t.get(), -1);
  return ATERM_OK;
}

// For each active terminal: drain up to 16 ms of device output. Then, unless input is disabled,
// hand queued input to the device in order until it refuses. Last, poll the endpoint with the
// freed room; queue 4 with 3 taken leaves 1, room 1022.
int aterm_poll(aterm_set *set) {
  if (!set) return ATERM_ERROR;
  for (auto &owned : set->terms) {
    aterm_term *t = owned.get();
    if (!t->active) continue;
    aterm_drain_device(t, 16);
    if (t->input_disabled) continue;
    aterm_device *d = t->device;
    uint32_t taken = 0;
    if (d && d->put_char)
      while (taken < t->input_count && d->put_char(d->user, t->input[taken]) == 0) ++taken;
    std::memmove(t->input, t->input + taken, t->input_count - taken);
    t->input_count -= taken;
    aterm_endpoint *e = t->current;
    if (e && e->poll) e->poll(e->user, t, static_cast<int>(room(t)));
  }
  return ATERM_OK;
}
