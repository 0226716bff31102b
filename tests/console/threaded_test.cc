// Sessions with an interpreter thread of their own, evaluated from other threads, and
// driven by the test's unthreaded session on the test's thread.
#include <gtest/gtest.h>
#include <tcl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lib/ui/console/tclsh.h"
#include "session_fixture.h"

namespace console_test {
namespace {

constexpr int kGlobal = TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT;

struct eval_outcome {
  int rc = -1;
  int code = -1;
  std::string result;
};

eval_outcome eval_on(tclsh *s, const std::string &script) {
  Tcl_Obj *obj = Tcl_NewStringObj(script.c_str(), -1);
  Tcl_IncrRefCount(obj);
  Tcl_Obj *result = nullptr;
  eval_outcome o;
  o.rc = tclsh_eval(s, obj, kGlobal, &result, &o.code);
  Tcl_DecrRefCount(obj);
  if (result) {
    o.result = Tcl_GetString(result);
    Tcl_DecrRefCount(result);
  }
  return o;
}

// The answer to an evaluation asked for from a thread of its own.
int eval_from_another_thread(tclsh *s) {
  int rc = -1;
  std::thread other([&] {
    Tcl_Obj *script = Tcl_NewStringObj("expr 1", -1);
    Tcl_IncrRefCount(script);
    rc = tclsh_eval(s, script, kGlobal, nullptr, nullptr);
    Tcl_DecrRefCount(script);
    Tcl_FinalizeThread();
  });
  other.join();
  return rc;
}

// Completions of asynchronous requests, waited for without a time limit.
struct completions {
  std::mutex lock;
  std::condition_variable cond;
  std::vector<eval_outcome> done;

  static void callback(void *user, int status, Tcl_Obj *result, int code) {
    auto *c = static_cast<completions *>(user);
    eval_outcome o;
    o.rc = status;
    o.code = code;
    if (result) o.result = Tcl_GetString(result);
    std::lock_guard<std::mutex> g(c->lock);
    c->done.push_back(o);
    c->cond.notify_all();
  }
  void wait_for(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    cond.wait(g, [&] { return done.size() >= n; });
  }
};

int thread_exits = 0;
void count_exit(void *, tclsh *) { ++thread_exits; }

class Threaded : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    tclsh_params p = session_params(&worker_out, env, "worker", this);
    p.threading_mode = TCLSH_THREADED;
    p.thread_exit = count_exit;
    worker = tclsh_new(&p);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(tclsh_init(worker), 0);
  }
  void TearDown() override {
    tclsh_free(worker);
    Session::TearDown();
  }
  capture worker_out;
  tclsh *worker = nullptr;
};

TEST_F(Threaded, EvaluatesOnItsOwnThreadForTheCaller) {
  EXPECT_TRUE(tclsh_is_threaded(worker));
  EXPECT_FALSE(tclsh_is_threaded(session));
  EXPECT_FALSE(tclsh_is_interp_thread(worker));
  // Results, errors and output come back from the interpreter thread; the session
  // is initialised there (prelude, program variables).
  struct row {
    const char *script;
    int code;
    const char *result;
  };
  const row rows[] = {
      {"expr {6 * 7}", TCL_OK, "42"},         {"error boom", TCL_ERROR, "boom"},
      {"set ::ziro_shell", TCL_OK, "worker"}, {"set ::program::settings::echo_result", TCL_OK, "0"},
      {"puts shown; set x 1", TCL_OK, "1"},
  };
  for (const row &r : rows) {
    const eval_outcome o = eval_on(worker, r.script);
    EXPECT_EQ(o.rc, 0) << r.script;
    EXPECT_EQ(o.code, r.code) << r.script;
    EXPECT_EQ(o.result, r.result) << r.script;
  }
  EXPECT_EQ(worker_out.shown, "shown\n");
  EXPECT_EQ(out.shown, "");
  // Words are one command, not a script.
  Tcl_Obj *words[2] = {Tcl_NewStringObj("string", -1), Tcl_NewStringObj("length", -1)};
  Tcl_Obj *objv[3] = {words[0], words[1], Tcl_NewStringObj("a b;c", -1)};
  for (Tcl_Obj *o : objv) Tcl_IncrRefCount(o);
  Tcl_Obj *result = nullptr;
  int code = TCL_ERROR;
  EXPECT_EQ(tclsh_eval_objv(worker, 3, objv, kGlobal, &result, &code), 0);
  EXPECT_EQ(code, TCL_OK);
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(Tcl_GetString(result), "5");
  Tcl_DecrRefCount(result);
  for (Tcl_Obj *o : objv) Tcl_DecrRefCount(o);
}

void record_thread(void *user, int status, Tcl_Obj *, int) {
  auto *seen = static_cast<std::pair<std::thread::id, int> *>(user);
  seen->first = std::this_thread::get_id();
  seen->second = status;
}

TEST_F(Threaded, CallsRunOnTheInterpreterThread) {
  std::pair<std::thread::id, int> seen{std::this_thread::get_id(), -1};
  EXPECT_EQ(tclsh_call_on_thread(worker, &seen, record_thread), 0);
  EXPECT_EQ(seen.second, 0);
  EXPECT_NE(seen.first, std::this_thread::get_id());
  EXPECT_EQ(seen.first, worker->thread);
  // A session without a thread of its own refuses every queued form.
  EXPECT_EQ(tclsh_call_on_thread(session, &seen, record_thread), TCLSH_NOT_THREADED);
  completions c;
  Tcl_Obj *script = Tcl_NewStringObj("expr 1", -1);
  Tcl_IncrRefCount(script);
  EXPECT_EQ(tclsh_eval_async(session, script, kGlobal, &c, completions::callback),
            TCLSH_NOT_THREADED);
  ASSERT_EQ(c.done.size(), 1u);
  EXPECT_EQ(c.done[0].rc, TCLSH_NOT_THREADED);
  EXPECT_EQ(c.done[0].code, TCL_ERROR);
  Tcl_DecrRefCount(script);
  // An unthreaded session evaluated from a foreign thread.
  EXPECT_EQ(eval_from_another_thread(session), TCLSH_NOT_THREADED);
}

TEST_F(Threaded, AsynchronousEvaluationsRunInOrder) {
  completions c;
  const char *scripts[] = {"set n 1", "incr n", "error late", "incr n 10"};
  for (const char *text : scripts) {
    Tcl_Obj *script = Tcl_NewStringObj(text, -1);
    Tcl_IncrRefCount(script);
    EXPECT_EQ(tclsh_eval_async(worker, script, kGlobal, &c, completions::callback), 0);
    Tcl_DecrRefCount(script);
  }
  c.wait_for(4);
  std::lock_guard<std::mutex> g(c.lock);
  const char *results[] = {"1", "2", "late", "12"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.done[i].rc, 0);
    EXPECT_EQ(c.done[i].result, results[i]);
    EXPECT_EQ(c.done[i].code, i == 2 ? TCL_ERROR : TCL_OK);
  }
}

TEST_F(Threaded, ADriverLendsItsChannelsAndInterrupts) {
  ASSERT_EQ(tclsh_drive_begin(worker, session), 0);
  EXPECT_EQ(tclsh_owner_is_interp_thread(worker), 1);
  // Output of the driven session goes through the driver's standard output, under the
  // driver's settings; its own variables stay its own.
  eval_outcome o = eval_on(worker, "puts lent; set ::ziro_shell");
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.result, "worker");
  EXPECT_EQ(out.shown, "lent\n");
  EXPECT_EQ(worker_out.shown, "");
  // The driver's channels are its own again between evaluations.
  EXPECT_EQ(ok("puts back"), "");
  EXPECT_EQ(out.shown, "lent\nback\n");
  // Another thread finds the session busy.
  EXPECT_EQ(eval_from_another_thread(worker), TCLSH_BUSY);
  // The driver's interrupt reaches the driven session, through the driver.
  EXPECT_EQ(tclsh_interrupt(worker, 1), 1);
  EXPECT_EQ(tclsh_interrupt_level(session), 1);
  EXPECT_EQ(tclsh_interrupt_level(worker), 1);
  tclsh_set_interrupt_level(session, 0);
  // Begins and ends are counted.
  ASSERT_EQ(tclsh_drive_begin(worker, session), 0);
  ASSERT_EQ(tclsh_drive_end(worker, session), 0);
  eval_outcome still = eval_on(worker, "puts again");
  EXPECT_EQ(still.rc, 0);
  EXPECT_EQ(out.shown, "lent\nback\nagain\n");
  ASSERT_EQ(tclsh_drive_end(worker, session), 0);
  EXPECT_EQ(tclsh_owner_is_interp_thread(worker), 0);
  eval_outcome own = eval_on(worker, "puts own");
  EXPECT_EQ(own.rc, 0);
  EXPECT_EQ(worker_out.shown, "own\n");
  EXPECT_EQ(out.shown, "lent\nback\nagain\n");
  // Undriven, interrupts of the former driver stay there.
  tclsh_set_interrupt_level(worker, 0);
  tclsh_interrupt(session, 1);
  EXPECT_EQ(tclsh_interrupt_level(worker), 0);
  tclsh_set_interrupt_level(session, 0);
}

TEST_F(Threaded, FreeingStopsAndJoinsTheThread) {
  const int before = thread_exits;
  // A long evaluation is cancelled: free does not wait for the script's end.
  completions c;
  Tcl_Obj *script = Tcl_NewStringObj("while 1 {}", -1);
  Tcl_IncrRefCount(script);
  EXPECT_EQ(tclsh_eval_async(worker, script, kGlobal, &c, completions::callback), 0);
  Tcl_DecrRefCount(script);
  tclsh_free(worker);
  worker = nullptr;
  EXPECT_EQ(thread_exits, before + 1);
  // The request either ran (and was cancelled) or was dropped: its callback heard of it.
  std::lock_guard<std::mutex> g(c.lock);
  ASSERT_EQ(c.done.size(), 1u);
  if (c.done[0].rc == 0)
    EXPECT_EQ(c.done[0].code, TCL_ERROR);
  else
    EXPECT_EQ(c.done[0].rc, TCLSH_DROPPED);
}

TEST_F(Threaded, InterruptsReachEverySessionOfAnOwner) {
  // The fixture's sessions both belong to the fixture; a third belongs to another owner.
  capture other_out;
  int other_owner = 0;
  tclsh_params p = session_params(&other_out, env, "worker", &other_owner);
  p.threading_mode = TCLSH_THREADED;
  tclsh *other = tclsh_new(&p);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(tclsh_init(other), 0);
  tclsh_interrupt_by_owner(this, 1);
  EXPECT_EQ(tclsh_interrupt_level(session), 1);
  EXPECT_EQ(tclsh_interrupt_level(worker), 1);
  EXPECT_EQ(tclsh_interrupt_level(other), 0);
  tclsh_interrupt_by_owner(&other_owner, 1);
  EXPECT_EQ(tclsh_interrupt_level(other), 1);
  // A new evaluation starts without the pending interrupt.
  const eval_outcome o = eval_on(worker, "set ::program::interrupt");
  EXPECT_EQ(o.result, "0");
  tclsh_free(other);
}

}  // namespace
}  // namespace console_test
