// Host threads and mutexes over POSIX threads.
#include "platform/thread.h"

#include <pthread.h>

#include <cerrno>
#include <new>

// The record handed to the new thread: join deletes it, so thread_main may read fn and arg for as
// long as the thread runs.
struct host_thread {
  pthread_t id;
  void (*fn)(void *);
  void *arg;
};

struct host_mutex {
  pthread_mutex_t m;
};

namespace {

// The entry routine given to pthread_create: it unpacks the record, runs fn(arg), and the thread
// ends when fn returns.
void *thread_main(void *p) {
  auto *t = static_cast<host_thread *>(p);
  t->fn(t->arg);
  return nullptr;
}

}  // namespace

int host_thread_start(host_thread **out, void (*fn)(void *), void *arg) {
  // The nothrow new turns an allocation failure into ENOMEM, so every failure comes back as an
  // errno value, as pthread's do.
  auto *t = new (std::nothrow) host_thread{};
  if (!t) return ENOMEM;
  t->fn = fn;
  t->arg = arg;
  const int rc = pthread_create(&t->id, nullptr, thread_main, t);
  // No thread holds t when creation fails, so it is freed here and *out is left as it was.
  if (rc != 0) {
    delete t;
    return rc;
  }
  *out = t;
  return 0;
}

int host_thread_join(host_thread *thread) {
  if (!thread) return EINVAL;
  const int rc = pthread_join(thread->id, nullptr);
  // The record is freed even when pthread_join fails, so the handle is spent after any call.
  delete thread;
  return rc;
}

host_mutex *host_mutex_new() {
  auto *m = new (std::nothrow) host_mutex{};
  if (!m) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  const int rc = pthread_mutex_init(&m->m, &attr);
  // The attributes are only read by pthread_mutex_init, so they are destroyed before its result is
  // checked.
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

void host_mutex_free(host_mutex *mutex) {
  if (!mutex) return;
  pthread_mutex_destroy(&mutex->m);
  delete mutex;
}

int host_mutex_lock(host_mutex *mutex) {
  if (!mutex) return EINVAL;
  return pthread_mutex_lock(&mutex->m);
}

int host_mutex_unlock(host_mutex *mutex) {
  if (!mutex) return EINVAL;
  return pthread_mutex_unlock(&mutex->m);
}
