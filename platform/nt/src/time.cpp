// Time on the virtual clock, timers, DPCs and work items.
#include <deque>
#include <map>
#include <string>

#include "internal.h"
#include "plat/nt.h"
#include "sim/clock.h"

using namespace plat::nt;

struct _IO_WORKITEM {
    PDEVICE_OBJECT Device;
};

namespace {
// System time at clock 0: 2003-01-01, in 100 ns units since 1601.
constexpr uint64_t kSystemTimeBase = 126864576000000000ULL;
constexpr ULONG kTimeIncrement = 156250;  // 15.625 ms per tick
constexpr uint64_t kPerformanceFrequency = 3579545;

struct WorkItem {
    PIO_WORKITEM item;
    PIO_WORKITEM_ROUTINE routine;
    PVOID context;
};

std::deque<PKDPC> g_dpcs;
std::map<PKDPC, std::string> g_dpc_sources;  // the source that initialised each DPC
std::deque<WorkItem> g_work;
bool g_draining = false;
unsigned g_hung_waits = 0;

void run_dpcs() {
    while (!g_dpcs.empty()) {
        PKDPC dpc = g_dpcs.front();
        g_dpcs.pop_front();
        dpc->Queued = FALSE;
        SourceScope as(g_dpc_sources[dpc]);
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
        KeLowerIrql(old);
    }
}

void run_work_items() {
    while (!g_work.empty() && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        WorkItem w = g_work.front();
        g_work.pop_front();
        w.routine(w.item->Device, w.context);
    }
}
}  // namespace

namespace plat::nt {
uint64_t now_100ns() { return sim::clock().now(); }
void advance_us(uint64_t microseconds) { sim::clock().advance(microseconds * sim::kTicksPerUs); }
unsigned hung_waits() { return g_hung_waits; }

void run_deferred() {
    KIRQL old = KeGetCurrentIrql();
    if (old != PASSIVE_LEVEL) return;
    while (!g_dpcs.empty() || !g_work.empty()) {
        run_dpcs();
        run_work_items();
    }
}

namespace detail {
void drain_deferred() {
    if (g_draining || KeGetCurrentIrql() >= DISPATCH_LEVEL) return;
    g_draining = true;
    run_dpcs();
    g_draining = false;
}

uint64_t deadline_of(const LARGE_INTEGER* timeout) {
    if (timeout->QuadPart < 0) return sim::clock().now() + static_cast<uint64_t>(-timeout->QuadPart);
    uint64_t absolute = static_cast<uint64_t>(timeout->QuadPart);
    return absolute > kSystemTimeBase ? absolute - kSystemTimeBase : 0;
}

bool wait_until(bool (*ready)(void*), void* context, uint64_t deadline) {
    auto& clock = sim::clock();
    for (;;) {
        if (ready(context)) return true;
        run_work_items();
        if (ready(context)) return true;
        auto next = clock.next_event();
        if (!next) {
            if (!deadline) {
                ++g_hung_waits;
                report_kernel_error("wait that nothing can satisfy: no timer, DPC or device event is pending");
                return false;
            }
            clock.advance_to(deadline);
            return ready(context);
        }
        if (deadline && *next > deadline) {
            clock.advance_to(deadline);
            return ready(context);
        }
        clock.run_next();
    }
}

// DPCs that clock events queue run as soon as each event is over.
void hook_clock() {
    static bool hooked = (sim::clock().add_after_event([] { drain_deferred(); }), true);
    (void)hooked;
}

void reset_time() {
    g_dpcs.clear();
    g_dpc_sources.clear();
    g_work.clear();
    g_draining = false;
    g_hung_waits = 0;
    sim::clock().reset();
    hook_clock();
}
}  // namespace detail
}  // namespace plat::nt

extern "C" VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER time) {
    time->QuadPart = static_cast<LONGLONG>(kSystemTimeBase + sim::clock().now());
}

extern "C" VOID NTAPI KeQueryTickCount(PLARGE_INTEGER ticks) {
    ticks->QuadPart = static_cast<LONGLONG>(sim::clock().now() / kTimeIncrement);
}

extern "C" ULONG NTAPI KeQueryTimeIncrement(VOID) { return kTimeIncrement; }
extern "C" ULONGLONG NTAPI KeQueryInterruptTime(VOID) { return sim::clock().now(); }

extern "C" LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER frequency) {
    if (frequency) frequency->QuadPart = kPerformanceFrequency;
    LARGE_INTEGER v;
    // now * f / 10^7 without overflowing for any realistic run
    uint64_t now = sim::clock().now();
    v.QuadPart = static_cast<LONGLONG>(now / sim::kTicksPerSecond * kPerformanceFrequency +
                                       now % sim::kTicksPerSecond * kPerformanceFrequency / sim::kTicksPerSecond);
    return v;
}

extern "C" VOID NTAPI KeStallExecutionProcessor(ULONG microseconds) {
    sim::clock().advance(uint64_t(microseconds) * sim::kTicksPerUs);
}

extern "C" NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    if (KeGetCurrentIrql() > APC_LEVEL) detail::report_kernel_error("KeDelayExecutionThread above APC level");
    uint64_t deadline = detail::deadline_of(interval);
    run_work_items();
    sim::clock().advance_to(deadline);
    run_work_items();
    return STATUS_SUCCESS;
}

static void arm(PKTIMER timer);

static void fire(PKTIMER timer) {
    timer->ClockEvent = 0;
    timer->Header.SignalState = 1;
    timer->Header.Inserted = FALSE;
    if (timer->Period) {
        timer->DueTime.QuadPart = sim::clock().now() + uint64_t(timer->Period) * sim::kTicksPerMs;
        arm(timer);
    }
    if (timer->Dpc) {
        LARGE_INTEGER t;
        KeQuerySystemTime(&t);
        KeInsertQueueDpc(timer->Dpc, reinterpret_cast<PVOID>(t.LowPart), reinterpret_cast<PVOID>(t.HighPart));
    }
}

static void arm(PKTIMER timer) {
    // A program that never reset the machine still gets its DPCs run after clock events.
    plat::nt::detail::hook_clock();
    timer->Header.Inserted = TRUE;
    timer->ClockEvent = sim::clock().schedule_at(timer->DueTime.QuadPart, [timer] { fire(timer); });
}

extern "C" VOID NTAPI KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
    *timer = {};
    timer->Header.Type = PlatTimerObject;
    timer->Header.Absolute = static_cast<UCHAR>(type);
}

extern "C" VOID NTAPI KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

extern "C" BOOLEAN NTAPI KeCancelTimer(PKTIMER timer) {
    BOOLEAN was = timer->Header.Inserted;
    if (timer->ClockEvent) sim::clock().cancel(timer->ClockEvent);
    timer->ClockEvent = 0;
    timer->Header.Inserted = FALSE;
    return was;
}

extern "C" BOOLEAN NTAPI KeSetTimerEx(PKTIMER timer, LARGE_INTEGER due_time, LONG period_ms, PKDPC dpc) {
    BOOLEAN was = KeCancelTimer(timer);
    timer->Header.SignalState = 0;
    timer->Period = period_ms;
    timer->Dpc = dpc;
    timer->DueTime.QuadPart = detail::deadline_of(&due_time);
    arm(timer);
    return was;
}

extern "C" BOOLEAN NTAPI KeSetTimer(PKTIMER timer, LARGE_INTEGER due_time, PKDPC dpc) {
    return KeSetTimerEx(timer, due_time, 0, dpc);
}

extern "C" BOOLEAN NTAPI KeReadStateTimer(PKTIMER timer) { return timer->Header.SignalState != 0; }

extern "C" VOID NTAPI KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    *dpc = {};
    g_dpc_sources[dpc] = current_source();
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
}

extern "C" BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC dpc, PVOID arg1, PVOID arg2) {
    if (dpc->Queued) return FALSE;
    dpc->Queued = TRUE;
    dpc->SystemArgument1 = arg1;
    dpc->SystemArgument2 = arg2;
    g_dpcs.push_back(dpc);
    detail::drain_deferred();
    return TRUE;
}

extern "C" BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC dpc) {
    for (auto it = g_dpcs.begin(); it != g_dpcs.end(); ++it)
        if (*it == dpc) {
            g_dpcs.erase(it);
            dpc->Queued = FALSE;
            return TRUE;
        }
    return FALSE;
}

extern "C" PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT device) {
    auto* item = static_cast<PIO_WORKITEM>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), MakePoolTag("IoWk")));
    if (item) item->Device = device;
    return item;
}

extern "C" VOID NTAPI IoFreeWorkItem(PIO_WORKITEM item) {
    for (auto it = g_work.begin(); it != g_work.end();)
        it = it->item == item ? g_work.erase(it) : it + 1;
    ExFreePoolWithTag(item, MakePoolTag("IoWk"));
}

extern "C" VOID NTAPI IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context) {
    g_work.push_back({item, routine, context});
}
