// Threaded and driven shell sessions: a session with an interpreter thread of its own
// serves requests that other threads queue (evaluations, initialisation phases, calls),
// and one session can drive another, lending it its standard input and output for each
// evaluation and passing its interrupts on.
//
// Tcl objects belong to the thread that made them, so a request carries the text of the
// caller's objects and a waiting caller gets the text of the result back: each side
// makes its own objects. Tcl channels change threads only while the other side waits.
#include "lib/ui/console/tclsh_thread.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/ui/console/tclio.h"
#include "lib/ui/console/tclsh.h"

struct tclsh_request {
  int type = TCLSH_REQUEST_EVAL;  // tclsh_request_type
  void *user = nullptr;
  tclsh_request_fn callback = nullptr;  // completion, or the function a call runs
  int flags = 0;                        // Tcl evaluation flags
  tclsh *driver = nullptr;              // set when the request comes from the driver's thread
  bool lent = false;                    // the driver's standard channels are lent for it
  bool script = true;                   // words[0] is a script, else the words of one command
  int phase = 0;                        // initialisation phase
  std::vector<std::string> words;
};

namespace {

// A caller that waits for its request. It has its own lock, so the interpreter thread
// never touches the session once the caller runs again.
struct waiter {
  std::mutex lock;
  std::condition_variable cond;
  bool done = false;
  int status = TCLSH_DROPPED;
  int code = TCL_ERROR;
  bool has_result = false;
  std::string result;

  void finish(int s, Tcl_Obj *r, int c) {
    std::lock_guard<std::mutex> g(lock);
    status = s;
    code = c;
    if (r) {
      int length = 0;
      const char *text = Tcl_GetStringFromObj(r, &length);
      result.assign(text, static_cast<size_t>(length));
      has_result = true;
    }
    done = true;
    cond.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> g(lock);
    cond.wait(g, [this] { return done; });
  }
};

void waiter_done(void *user, int status, Tcl_Obj *result, int code) {
  static_cast<waiter *>(user)->finish(status, result, code);
}

tclsh_request *request_new(int type, void *user, tclsh_request_fn callback) {
  auto *r = new tclsh_request;
  r->type = type;
  r->user = user;
  r->callback = callback;
  return r;
}

// A request that will not run: its callback hears the status.
void request_drop(tclsh_request *r, int status) {
  if (r->type != TCLSH_REQUEST_STOP && r->callback)
    r->callback(r->user, status, nullptr, TCL_ERROR);
  delete r;
}

// Where a request from the calling thread goes (under the session lock): 0 with the queue
// (and the driver when it is the nested queue), or the status that refuses it.
int route(tclsh *s, std::deque<tclsh_request *> **queue, tclsh **driver) {
  *driver = nullptr;
  if (s->stop) return TCLSH_DROPPED;
  tclsh *d = s->driver.load();
  if (d) {
    if (!tclsh_is_interp_thread(d)) return TCLSH_BUSY;
    *driver = d;
    *queue = &s->nested_queue;
    return 0;
  }
  *queue = &s->main_queue;
  return 0;
}

// --- Lending standard channels ---

constexpr int kLentIds[2] = {TCL_STDIN, TCL_STDOUT};

// Takes a standard channel off the calling thread: it stays alive (one reference held)
// and belongs to no thread and no interpreter until it is spliced in again.
void cut_std_channel(Tcl_Channel channel, int id, Tcl_Interp *interp) {
  Tcl_RegisterChannel(nullptr, channel);
  Tcl_SetStdChannel(nullptr, id);
  if (interp && Tcl_IsChannelRegistered(interp, channel)) Tcl_UnregisterChannel(interp, channel);
  Tcl_CutChannel(channel);
}

// The reverse, on the taking thread: the held reference is given up before the channel
// becomes a standard channel again, so it is never taken for a closing one.
void splice_std_channel(Tcl_Channel channel, int id, Tcl_Interp *interp) {
  Tcl_SpliceChannel(channel);
  if (interp) Tcl_RegisterChannel(interp, channel);
  Tcl_UnregisterChannel(nullptr, channel);
  Tcl_SetStdChannel(channel, id);
}

// On the driver's thread, before the request is queued.
void lend_channels(tclsh *driver) {
  for (int i = 0; i < 2; ++i) {
    Tcl_Channel channel = Tcl_GetStdChannel(kLentIds[i]);
    driver->saved_channels[i] = channel;
    if (channel) {
      Tcl_Flush(channel);
      cut_std_channel(channel, kLentIds[i], driver->interp);
    }
  }
}

// On the driver's thread, after the wait.
void return_channels(tclsh *driver) {
  for (int i = 0; i < 2; ++i) {
    if (Tcl_Channel channel = driver->saved_channels[i])
      splice_std_channel(channel, kLentIds[i], driver->interp);
    driver->saved_channels[i] = nullptr;
  }
}

// What a driven session puts aside while it evaluates with its driver's channels.
struct borrowing {
  Tcl_Channel own[2] = {nullptr, nullptr};
  Tcl_Channel lent[2] = {nullptr, nullptr};
  int suppress_output = 0;
  int echo_result = 0;
  tclsh_progress_fn progress = nullptr;
  void *progress_user = nullptr;
};

// On the driven session's thread: the driver's settings and channels in place of its own.
void borrow(tclsh *s, tclsh *driver, borrowing *b) {
  b->suppress_output = s->suppress_output;
  b->echo_result = s->echo_result;
  b->progress = s->params.progress;
  b->progress_user = s->params.progress_user;
  s->suppress_output = driver->suppress_output;
  s->echo_result = driver->echo_result;
  s->params.progress = driver->params.progress;
  s->params.progress_user = driver->params.progress_user;
  for (int i = 0; i < 2; ++i) {
    Tcl_Channel lent = driver->saved_channels[i];
    b->lent[i] = lent;
    if (!lent) continue;
    const int id = kLentIds[i];
    b->own[i] = Tcl_GetStdChannel(id);
    if (b->own[i]) cut_std_channel(b->own[i], id, s->interp);
    splice_std_channel(lent, id, s->interp);
    // Logging and suppression follow the session that evaluates.
    if (tclio_chan *chan = tclio_chan_of(lent)) chan->session = s;
  }
}

void give_back(tclsh *s, tclsh *driver, borrowing *b) {
  for (int i = 0; i < 2; ++i) {
    Tcl_Channel lent = b->lent[i];
    if (!lent) continue;
    const int id = kLentIds[i];
    Tcl_Flush(lent);
    cut_std_channel(lent, id, s->interp);
    if (tclio_chan *chan = tclio_chan_of(lent)) chan->session = driver;
    if (b->own[i]) splice_std_channel(b->own[i], id, s->interp);
  }
  s->suppress_output = b->suppress_output;
  s->echo_result = b->echo_result;
  s->params.progress = b->progress;
  s->params.progress_user = b->progress_user;
}

// --- The interpreter thread ---

void serve(tclsh *s, std::deque<tclsh_request *> &queue);

void run_eval(tclsh *s, tclsh_request *r) {
  borrowing b;
  const bool borrowed = r->lent && r->driver;
  if (borrowed) borrow(s, r->driver, &b);
  std::vector<Tcl_Obj *> objects;
  for (const std::string &w : r->words) {
    objects.push_back(Tcl_NewStringObj(w.data(), static_cast<int>(w.size())));
    Tcl_IncrRefCount(objects.back());
  }
  Tcl_Obj *result = nullptr;
  int code = TCL_ERROR;
  if (r->script)
    tclsh_eval(s, objects[0], r->flags, &result, &code);
  else
    tclsh_eval_objv(s, static_cast<int>(objects.size()), objects.data(), r->flags, &result, &code);
  if (borrowed) give_back(s, r->driver, &b);
  for (Tcl_Obj *o : objects) Tcl_DecrRefCount(o);
  if (r->callback) r->callback(r->user, 0, result, code);
  if (result) Tcl_DecrRefCount(result);
}

void handle(tclsh *s, tclsh_request *r) {
  switch (r->type) {
    case TCLSH_REQUEST_INIT_PHASE: {
      const int rc = tclsh_init_phase(s, r->phase);
      if (r->callback) r->callback(r->user, rc, nullptr, rc == 0 ? TCL_OK : TCL_ERROR);
      break;
    }
    case TCLSH_REQUEST_CALL:
      if (r->callback) r->callback(r->user, 0, nullptr, TCL_OK);
      break;
    case TCLSH_REQUEST_EVAL: run_eval(s, r); break;
    default: break;
  }
}

// Serves one queue until a stop request or the stop flag ends it.
void serve(tclsh *s, std::deque<tclsh_request *> &queue) {
  for (;;) {
    tclsh_request *r = nullptr;
    {
      std::unique_lock<std::mutex> g(s->lock);
      s->cond.wait(g, [&] { return s->stop || !queue.empty(); });
      if (s->stop) return;
      r = queue.front();
      queue.pop_front();
    }
    if (r->type == TCLSH_REQUEST_STOP) {
      delete r;
      return;
    }
    handle(s, r);
    delete r;
  }
}

void thread_main(tclsh *s) {
  // The creator has finished the record once it lets go of the lock.
  { std::lock_guard<std::mutex> g(s->lock); }
  tclsh_create_channels(s);
  serve(s, s->main_queue);
  std::deque<tclsh_request *> left;
  {
    std::lock_guard<std::mutex> g(s->lock);
    left.insert(left.end(), s->nested_queue.begin(), s->nested_queue.end());
    left.insert(left.end(), s->main_queue.begin(), s->main_queue.end());
    s->nested_queue.clear();
    s->main_queue.clear();
  }
  for (tclsh_request *r : left) request_drop(r, TCLSH_DROPPED);
  tclsh_destroy(s);
}

// Queues a request from the calling thread and waits for its waiter: 0 with the waiter
// finished, or the status that refused it.
int deliver_and_wait(tclsh *s, tclsh_request *r, waiter *w, bool lend) {
  std::unique_lock<std::mutex> g(s->lock);
  std::deque<tclsh_request *> *queue = nullptr;
  tclsh *driver = nullptr;
  if (const int refused = route(s, &queue, &driver)) {
    g.unlock();
    delete r;
    return refused;
  }
  r->driver = driver;
  if (driver && lend) {
    // Only the driver's thread (this one) can end the drive, so the route stands.
    g.unlock();
    lend_channels(driver);
    r->lent = true;
    g.lock();
    if (s->stop) {
      g.unlock();
      return_channels(driver);
      delete r;
      return TCLSH_DROPPED;
    }
  }
  queue->push_back(r);
  s->cond.notify_all();
  g.unlock();
  w->wait();
  if (driver && lend) return_channels(driver);
  return 0;
}

std::vector<std::string> texts_of(int objc, Tcl_Obj *const objv[]) {
  std::vector<std::string> words;
  for (int i = 0; i < objc; ++i) {
    int length = 0;
    const char *text = objv[i] ? Tcl_GetStringFromObj(objv[i], &length) : "";
    words.emplace_back(text, static_cast<size_t>(length));
  }
  return words;
}

// --- Driving ---

void pass_interrupt(void *driven, int level) {
  tclsh_set_interrupt_level(static_cast<tclsh *>(driven), level);
}

// On the driven session's thread. The caller waiting in release (if any) runs again as
// soon as the drive is set up; the first begin then serves the nested queue until the
// drive ends.
void drive_here(tclsh *s, tclsh *driver, waiter *release) {
  std::unique_lock<std::mutex> g(s->lock);
  tclsh *current = s->driver.load();
  if ((current && current != driver) || s->drive_count > 0) {
    if (current == driver) ++s->drive_count;
    g.unlock();
    if (release) release->finish(0, nullptr, TCL_OK);
    return;
  }
  s->driver.store(driver);
  s->drive_count = 1;
  g.unlock();
  // The drive is whole before the caller runs again: an interrupt of the driver that
  // follows the begin reaches this session.
  s->interrupt_level.store(0);
  s->depth.fetch_add(1);
  tclsh_interrupt_callback *cb = tclsh_add_interrupt_callback(driver, pass_interrupt, s);
  if (release) release->finish(0, nullptr, TCL_OK);
  serve(s, s->nested_queue);
  tclsh_remove_interrupt_callback(driver, cb);
  s->depth.fetch_sub(1);
}

struct drive_call {
  tclsh *driven;
  tclsh *driver;
  waiter w;
};

void drive_begin_call(void *user, int status, Tcl_Obj *, int) {
  auto *c = static_cast<drive_call *>(user);
  if (status != 0) {
    c->w.finish(status, nullptr, TCL_ERROR);
    return;
  }
  // c belongs to the waiting caller: only its copies are used once it runs again.
  tclsh *driven = c->driven, *driver = c->driver;
  drive_here(driven, driver, &c->w);
}

// On the driven session's thread. At the last end the nested loop stops, its requests are
// dropped and the caller in release runs again once the thread is back in its main loop.
void drive_end_here(tclsh *s, tclsh *driver, waiter *release) {
  std::deque<tclsh_request *> dropped;
  {
    std::lock_guard<std::mutex> g(s->lock);
    if (s->driver.load() == driver && s->drive_count > 0 && --s->drive_count == 0) {
      s->driver.store(nullptr);
      dropped.swap(s->nested_queue);
      s->nested_queue.push_front(request_new(TCLSH_REQUEST_STOP, nullptr, nullptr));
      if (release) s->main_queue.push_front(request_new(TCLSH_REQUEST_CALL, release, waiter_done));
      s->cond.notify_all();
      release = nullptr;
    }
  }
  for (tclsh_request *r : dropped) request_drop(r, TCLSH_DROPPED);
  if (release) release->finish(0, nullptr, TCL_OK);
}

void drive_end_call(void *user, int status, Tcl_Obj *, int) {
  auto *c = static_cast<drive_call *>(user);
  if (status != 0) {
    c->w.finish(status, nullptr, TCL_ERROR);
    return;
  }
  tclsh *driven = c->driven, *driver = c->driver;
  drive_end_here(driven, driver, &c->w);
}

struct call_on_thread {
  tclsh_request_fn function;
  void *user;
  waiter w;
};

void call_trampoline(void *user, int status, Tcl_Obj *, int) {
  auto *c = static_cast<call_on_thread *>(user);
  if (status == 0) c->function(c->user, 0, nullptr, TCL_OK);
  c->w.finish(status, nullptr, TCL_OK);
}

}  // namespace

int tclsh_thread_start(tclsh *s) {
  std::lock_guard<std::mutex> g(s->lock);
  s->threaded = true;
  try {
    s->interp_thread = std::thread(thread_main, s);
  } catch (const std::system_error &) {
    s->threaded = false;
    return 1;
  }
  s->thread = s->interp_thread.get_id();
  return 0;
}

int tclsh_thread_init(tclsh *s) {
  for (int phase : {0, 9}) {
    waiter w;
    tclsh_request *r = request_new(TCLSH_REQUEST_INIT_PHASE, &w, waiter_done);
    r->phase = phase;
    {
      std::lock_guard<std::mutex> g(s->lock);
      if (s->stop) {
        delete r;
        return TCLSH_DROPPED;
      }
      s->main_queue.push_back(r);
      s->cond.notify_all();
    }
    w.wait();
    if (w.status != 0) return w.status;
  }
  return 0;
}

int tclsh_thread_eval(tclsh *s, int objc, Tcl_Obj *const objv[], bool script, int flags,
                      Tcl_Obj **result, int *code) {
  waiter w;
  tclsh_request *r = request_new(TCLSH_REQUEST_EVAL, &w, waiter_done);
  r->flags = flags;
  r->script = script;
  r->words = texts_of(objc, objv);
  if (const int refused = deliver_and_wait(s, r, &w, true)) return refused;
  if (w.status != 0) return w.status;
  if (result) {
    *result = Tcl_NewStringObj(w.result.data(), static_cast<int>(w.result.size()));
    Tcl_IncrRefCount(*result);
  }
  if (code) *code = w.code;
  return 0;
}

void tclsh_thread_free(tclsh *s) {
  tclsh_interrupt(s, 1);
  std::thread thread;
  {
    std::lock_guard<std::mutex> g(s->lock);
    s->stop = true;
    tclsh_cancel(s);
    s->main_queue.push_front(request_new(TCLSH_REQUEST_STOP, nullptr, nullptr));
    thread = std::move(s->interp_thread);
    s->cond.notify_all();
  }
  // From here on the thread owns the record and frees it.
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

// --- Threaded and driven sessions ---

namespace {

int eval_async(tclsh *s, int objc, Tcl_Obj *const objv[], bool script, int flags, void *user,
               tclsh_request_fn callback) {
  if (!s || !s->threaded) {
    if (callback) callback(user, TCLSH_NOT_THREADED, nullptr, TCL_ERROR);
    return TCLSH_NOT_THREADED;
  }
  if (tclsh_is_interp_thread(s)) {
    Tcl_Obj *result = nullptr;
    int code = TCL_ERROR;
    if (script)
      tclsh_eval(s, objv[0], flags, &result, &code);
    else
      tclsh_eval_objv(s, objc, objv, flags, &result, &code);
    if (callback) callback(user, 0, result, code);
    if (result) Tcl_DecrRefCount(result);
    return 0;
  }
  tclsh_request *r = request_new(TCLSH_REQUEST_EVAL, user, callback);
  r->flags = flags;
  r->script = script;
  r->words = texts_of(objc, objv);
  std::unique_lock<std::mutex> g(s->lock);
  std::deque<tclsh_request *> *queue = nullptr;
  tclsh *driver = nullptr;
  if (const int refused = route(s, &queue, &driver)) {
    g.unlock();
    request_drop(r, refused);
    return refused;
  }
  r->driver = driver;
  queue->push_back(r);
  s->cond.notify_all();
  return 0;
}

}  // namespace

int tclsh_eval_async(tclsh *session, Tcl_Obj *script, int flags, void *user,
                     tclsh_request_fn callback) {
  return eval_async(session, 1, &script, true, flags, user, callback);
}

int tclsh_eval_objv_async(tclsh *session, int objc, Tcl_Obj *const objv[], int flags, void *user,
                          tclsh_request_fn callback) {
  if (objc == 1) return eval_async(session, 1, objv, true, flags, user, callback);
  return eval_async(session, objc, objv, false, flags, user, callback);
}

int tclsh_call_on_thread(tclsh *session, void *user, tclsh_request_fn function) {
  if (!session || !session->threaded || !function) return TCLSH_NOT_THREADED;
  if (tclsh_is_interp_thread(session)) {
    function(user, 0, nullptr, TCL_OK);
    return 0;
  }
  call_on_thread c{function, user, {}};
  tclsh_request *r = request_new(TCLSH_REQUEST_CALL, &c, call_trampoline);
  if (const int refused = deliver_and_wait(session, r, &c.w, false)) return refused;
  return c.w.status;
}

int tclsh_drive_begin(tclsh *driven, tclsh *driver) {
  if (!driven || !driver || driven == driver) return 1;
  if (!driven->threaded) return TCLSH_NOT_THREADED;
  if (tclsh_is_interp_thread(driven)) {
    drive_here(driven, driver, nullptr);
    return 0;
  }
  drive_call c{driven, driver, {}};
  tclsh_request *r = request_new(TCLSH_REQUEST_CALL, &c, drive_begin_call);
  if (const int refused = deliver_and_wait(driven, r, &c.w, false)) return refused;
  return c.w.status;
}

int tclsh_drive_end(tclsh *driven, tclsh *driver) {
  if (!driven || !driver) return 1;
  if (!driven->threaded) return TCLSH_NOT_THREADED;
  if (tclsh_is_interp_thread(driven)) {
    drive_end_here(driven, driver, nullptr);
    return 0;
  }
  drive_call c{driven, driver, {}};
  {
    std::lock_guard<std::mutex> g(driven->lock);
    if (driven->stop) return TCLSH_DROPPED;
    if (driven->driver.load() != driver) return 0;  // not driven by it: nothing to end
    driven->nested_queue.push_front(request_new(TCLSH_REQUEST_CALL, &c, drive_end_call));
    driven->cond.notify_all();
  }
  c.w.wait();
  return c.w.status;
}

bool tclsh_is_threaded(const tclsh *session) { return session && session->threaded; }

int tclsh_owner_is_interp_thread(const tclsh *session) {
  if (!session) return 0;
  const tclsh *driver = session->driver.load();
  return driver && tclsh_is_interp_thread(driver) ? 1 : 0;
}

void tclsh_interrupt_by_owner(void *owner, int level) {
  for (tclsh *s : tclsh_sessions())
    if (s->owner == owner) tclsh_interrupt(s, level);
}

void tclsh_interrupt_cancel(tclsh *session) {
  if (!session) return;
  tclsh_interrupt(session, 1);
  tclsh_cancel(session);
}

// --- Further operations ---

int tclsh_write_obj(int id, Tcl_Obj *object) {
  Tcl_Channel channel = Tcl_GetStdChannel(id);
  if (!channel || !object) return -1;
  return Tcl_WriteObj(channel, object);
}

int tclsh_stream_forward(tclio_chan *chan, const char *data, int length, int *error_code) {
  const auto *target = chan ? static_cast<const tclsh_stream_target *>(chan->user) : nullptr;
  if (!target || !target->write) {
    if (error_code) *error_code = EINVAL;
    return -1;
  }
  return target->write(target->user, data, length);
}

int tclsh_log_forward(tclio_chan *chan, const char *data, int length, int *) {
  tclsh *s = chan ? chan->session : nullptr;
  if (s && s->log && length > 0) s->log(s->log_user, s->name.c_str(), data, length);
  return length;
}

void tclsh_library_finalize() { Tcl_Finalize(); }
