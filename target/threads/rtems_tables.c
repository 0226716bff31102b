/* A stand-in for an RTEMS application, no real RTEMS: it lays out the
   version text, the objects information records of the three thread tables,
   the thread control blocks with their saved contexts and frame chains, and
   "_Thread_Executing" as the RTEMS version named by FIXTURE_VERSION keeps
   them (46, 48, 410, or FIXTURE_EDISOFT for the 4.8 edisoft distribution).
   FIXTURE_MP adds "_MPCI_Initialization" (the multiprocessing offsets) and a
   second internal thread, FIXTURE_NO_POSIX leaves the POSIX table out and
   FIXTURE_MANY makes 300 classic tasks.

   The threads (ids, names, priorities, states, run times):
     internal 0x09010001 IDLE  prio 255  ready            ran; entry _Thread_Idle_body
     (MP)     0x09010002 MPCI  prio 1    Wmsg             ran; entry _MPCI_Receive_server
     classic  0x0a010001 UI1   prio 1    DELAY+Wtime      ran; entry Init
     classic  0x0a010002 TA1   prio 10   ready, executing      entry Task_1_body
     classic  0x0a010003 TA2   prio 20   SUSP+Wmutex      ran; entry Task_2_body
     classic  0x0a010004 TA^A~ prio 30   DORM             never ran; entry Task_3_body
     posix    0x0b010001 (no name) prio 254 Wsem          ran; entry posix_worker
   The executing task runs on processor 0. `scenario` (written before the
   run) chooses where it stops:
     1  in work(), called from Task_1_body
     2  inside _Thread_Dispatch (RTEMS is switching threads)
     3  inside _CPU_Context_restore_heir, called from _Thread_Dispatch
     4  as 1, with TA2's saved frame chain looping on itself */
#include "ziro_rt.h"

#define FIXTURE_EDISOFT 4801

#if FIXTURE_VERSION == 46
#define TCB_BYTES 380
#define WAIT_AT 32
#define ENTRY_AT 164
#define TICKS_AT 144
#define CONTEXT_AT 224
#define TABLE_AT 32
#define VERSION_TEXT "rtems-4.6.99.3(SPARC/w/FPU)"
#elif FIXTURE_VERSION == 48
#define TCB_BYTES 380
#define WAIT_AT 32
#define ENTRY_AT (168 + 4 * FIXTURE_MP)
#define CPU_TIME_AT 144
#define CONTEXT_AT (224 + 8 * FIXTURE_MP)
#define TABLE_AT 32
#define VERSION_TEXT "rtems-4.8.1(SPARC/w/FPU)"
#elif FIXTURE_VERSION == 410
#define TCB_BYTES 380
#define WAIT_AT 32
#define ENTRY_AT (156 + 4 * FIXTURE_MP)
#define CPU_TIME_AT (132 + 4 * FIXTURE_MP)
#define CONTEXT_AT 216
#define TABLE_AT 28
#define VERSION_TEXT "rtems-4.10.2(SPARC/w/FPU)"
#elif FIXTURE_VERSION == FIXTURE_EDISOFT
#define TCB_BYTES 416
#define WAIT_AT 40
#define ENTRY_AT 196
#define CPU_TIME_AT 396
#define CONTEXT_AT 256
#define TABLE_AT 28
#define VERSION_TEXT "rtems-4.8.0-edisoft(SPARC)"
#else
#error "FIXTURE_VERSION must be 46, 48, 410 or FIXTURE_EDISOFT"
#endif

#ifndef FIXTURE_MP
#define FIXTURE_MP 0
#endif
#ifdef FIXTURE_MANY
#define CLASSIC_MAX 300
#else
#define CLASSIC_MAX 5
#endif
#define INTERNAL_MAX 2
#define POSIX_MAX 2
#define TCB_WORDS (TCB_BYTES / 4)
#define THREADS (INTERNAL_MAX + CLASSIC_MAX + POSIX_MAX)

/* Words of a thread control block. */
#define ID_AT 8
#define NAME_AT 12
#define STATE_AT 16
#define PRIORITY_AT 20
/* Words of the saved context: g0-g7, l0-l7, i0-i7, o0-o7, PSR. */
#define CTX_FP 22
#define CTX_I7 23
#define CTX_SP 30
#define CTX_O7 31
#define CTX_PSR 32
/* A frame's save area: the caller's %fp and %i7. */
#define FRAME_FP 14
#define FRAME_I7 15

#define NAME(a, b, c, d) \
    (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

volatile int scenario = 1;
volatile unsigned counter;

const char _RTEMS_version[] = VERSION_TEXT;
uint32_t _TOD_Microseconds_per_tick = 10000;

/* The objects information records, the tables of object pointers (index 0
   unused) and the executing thread. */
uint32_t _Thread_Internal_information[12];
uint32_t _RTEMS_tasks_Information[12];
#ifndef FIXTURE_NO_POSIX
uint32_t _POSIX_Threads_Information[12];
#endif
uint32_t *_Thread_Executing;
uint32_t *internal_table[INTERNAL_MAX + 1];
uint32_t *classic_table[CLASSIC_MAX + 1];
uint32_t *posix_table[POSIX_MAX + 1];

uint32_t tcbs[THREADS][TCB_WORDS] __attribute__((aligned(8)));
/* Stack frames of the threads that are not running: 16 saved words each. */
uint32_t frames[12][24] __attribute__((aligned(8)));

__attribute__((noinline)) void touch(void) { counter++; }

__attribute__((noinline)) void spin(void) {
    touch();
    __asm__ volatile("1: ba 1b\n\t nop");
}

__attribute__((noinline)) void _CPU_Context_restore_heir(void) {
    touch();
    spin();
    touch();
}

__attribute__((noinline)) void _Thread_Dispatch(void) {
    touch();
    if (scenario == 3)
        _CPU_Context_restore_heir();
    else
        spin();
    touch();
}

__attribute__((noinline)) void work(void) {
    touch();
    spin();
    touch();
}

/* The functions the saved frames stand in, and the threads' entry points. */
#define STUB(name)                        \
    __attribute__((noinline)) void name(void) { \
        touch();                          \
        touch();                          \
        touch();                          \
    }
STUB(_Thread_Handler)
STUB(_Thread_Idle_body)
STUB(rtems_task_wake_after)
STUB(rtems_semaphore_obtain)
STUB(Init)
STUB(Task_2_helper)
STUB(Task_2_body)
STUB(Task_3_body)
STUB(sem_wait)
STUB(posix_worker)
#if FIXTURE_MP
STUB(_MPCI_Initialization)
STUB(_MPCI_Receive_server)
#endif

__attribute__((noinline)) void Task_1_body(void) {
    touch();
    if (scenario == 2 || scenario == 3)
        _Thread_Dispatch();
    else
        work();
    touch();
}

/* A return address inside a function: past its SAVE and first call. */
static uint32_t inside(void (*fn)(void)) { return (uint32_t)fn + 8; }

static void put(uint32_t *tcb, unsigned offset, uint32_t value) { tcb[offset / 4] = value; }

static void set_info(uint32_t *info, uint32_t api, uint32_t maximum, uint32_t **table) {
    info[0] = api;
#if FIXTURE_VERSION == 46
    info[4] = maximum;
#else
    /* The maximum is the upper half; the lower half belongs to another field. */
    info[4] = (maximum << 16) | 0x0001u;
#endif
    info[TABLE_AT / 4] = (uint32_t)table;
    /* The other version's table slot points nowhere. */
    info[(TABLE_AT == 28 ? 32 : 28) / 4] = 0xfffffff0u;
}

static void set_run_time(uint32_t *tcb, uint32_t ticks, uint32_t seconds, uint32_t nanoseconds) {
#ifdef TICKS_AT
    (void)seconds;
    (void)nanoseconds;
    put(tcb, TICKS_AT, ticks);
#else
    (void)ticks;
    put(tcb, CPU_TIME_AT, seconds);
    put(tcb, CPU_TIME_AT + 4, nanoseconds);
#endif
}

static uint32_t *thread(int slot, uint32_t id, uint32_t name, uint32_t priority, uint32_t state,
                        void (*entry)(void)) {
    uint32_t *tcb = tcbs[slot];
    put(tcb, ID_AT, id);
    put(tcb, NAME_AT, name);
    put(tcb, STATE_AT, state);
    put(tcb, PRIORITY_AT, priority);
    put(tcb, ENTRY_AT, (uint32_t)entry);
    return tcb;
}

/* The context a switched-out thread saved: every register its own pattern,
   %o7 and %i7 inside the functions it was in, %fp at its frame chain. */
static void save_context(uint32_t *tcb, int pattern, uint32_t o7, uint32_t i7, uint32_t *fp) {
    uint32_t *ctx = tcb + CONTEXT_AT / 4;
    unsigned k;
    for (k = 1; k < 33; ++k)
        ctx[k] = 0xc0de0000u | ((uint32_t)pattern << 8) | k;
    ctx[CTX_FP] = (uint32_t)fp;
    ctx[CTX_I7] = i7;
    ctx[CTX_SP] = (uint32_t)fp - 96;
    ctx[CTX_O7] = o7;
    ctx[CTX_PSR] = 0xf30010e0u | (uint32_t)pattern;
}

static void frame(int n, uint32_t i7, uint32_t *next) {
    frames[n][FRAME_I7] = i7;
    frames[n][FRAME_FP] = (uint32_t)next;
}

static void tables_build(void) {
    const uint32_t in_dispatch = inside(_Thread_Dispatch);
    uint32_t *t;
    int j;

    /* Internal threads. */
    t = thread(0, 0x09010001u, NAME('I', 'D', 'L', 'E'), 255, 0, _Thread_Idle_body);
    set_run_time(t, 372550, 3725, 500000000);
    frame(0, inside(_Thread_Handler), 0);
    save_context(t, 1, in_dispatch, inside(_Thread_Idle_body), frames[0]);
    internal_table[1] = t;
#if FIXTURE_MP
    t = thread(1, 0x09010002u, NAME('M', 'P', 'C', 'I'), 1, 0x80, _MPCI_Receive_server);
    set_run_time(t, 4, 0, 40000000);
    frame(1, inside(_Thread_Handler), 0);
    save_context(t, 2, in_dispatch, inside(_MPCI_Receive_server), frames[1]);
    internal_table[2] = t;
#endif

    /* Classic tasks; the last slot stays empty. */
    t = thread(2, 0x0a010001u, NAME('U', 'I', '1', ' '), 1, 0x18, Init);
    set_run_time(t, 1, 0, 12345678);
    frame(2, inside(Init), frames[3]);
    frame(3, inside(_Thread_Handler), 0);
    save_context(t, 3, in_dispatch, inside(rtems_task_wake_after), frames[2]);
    classic_table[1] = t;

    t = thread(3, 0x0a010002u, NAME('T', 'A', '1', ' '), 10, 0, Task_1_body);
    set_run_time(t, 200, 2, 0);
    frame(4, inside(_Thread_Handler), 0);
    save_context(t, 4, in_dispatch, inside(Task_1_body), frames[4]);
    classic_table[2] = t;
    _Thread_Executing = t;

    t = thread(4, 0x0a010003u, NAME('T', 'A', '2', ' '), 20, 0x402, Task_2_body);
    put(t, WAIT_AT, 0x1a010001u);
    set_run_time(t, 7525, 75, 250000000);
    frame(5, inside(Task_2_helper), scenario == 4 ? frames[5] : frames[6]);
    frame(6, inside(Task_2_body), frames[7]);
    frame(7, inside(_Thread_Handler), 0);
    save_context(t, 5, in_dispatch, inside(rtems_semaphore_obtain), frames[5]);
    classic_table[3] = t;

    t = thread(5, 0x0a010004u, NAME('T', 'A', 0x01, '~'), 30, 0x1, Task_3_body);
    classic_table[4] = t;

#ifdef FIXTURE_MANY
    for (j = 6; j <= CLASSIC_MAX; ++j) {
        const int n = j - 6;
        t = thread(j, 0x0a010000u + (uint32_t)j,
                   NAME('T', '0' + n / 100, '0' + n / 10 % 10, '0' + n % 10), 100, 0x1, Task_3_body);
        classic_table[j] = t;
    }
#else
    (void)j;
#endif

    /* POSIX threads: no object name. */
    t = thread(INTERNAL_MAX + CLASSIC_MAX, 0x0b010001u, 0, 254, 0x200, posix_worker);
    set_run_time(t, 3, 0, 1000);
    frame(8, inside(posix_worker), 0);
    save_context(t, 6, in_dispatch, inside(sem_wait), frames[8]);
    posix_table[1] = t;

    set_info(_Thread_Internal_information, 1, INTERNAL_MAX, internal_table);
    set_info(_RTEMS_tasks_Information, 2, CLASSIC_MAX, classic_table);
#ifndef FIXTURE_NO_POSIX
    set_info(_POSIX_Threads_Information, 3, POSIX_MAX, posix_table);
#endif
}

int main(void) {
#if FIXTURE_MP
    _MPCI_Initialization();
#endif
    tables_build();
    Task_1_body();
    return 0;
}
