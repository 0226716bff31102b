// Host threads and mutexes.
#pragma once

struct host_thread;
struct host_mutex;

// Starts fn(arg) on a new thread: 0 with *out set, or an errno value.
int host_thread_start(host_thread **out, void (*fn)(void *arg), void *arg);
// Waits without limit for the thread to end and releases it: 0 or an errno value.
int host_thread_join(host_thread *thread);

// An error-checking mutex: locking it twice from one thread fails instead of
// deadlocking. Null when it cannot be made.
host_mutex *host_mutex_new();
void host_mutex_free(host_mutex *mutex);
// 0 once owned, or an errno value (EDEADLK: the caller owns it already).
int host_mutex_lock(host_mutex *mutex);
int host_mutex_unlock(host_mutex *mutex);
