// The threads of the simulated process and the one place where user mode moves the virtual clock.
// One thread runs at a time: the one holding the turn. A thread that blocks with nothing to do hands
// the turn to the next thread in the order they joined, so the threads interleave the same way on
// every run; once the turn has gone round every thread with nothing to do, the thread holding it runs
// the clock to the earliest deadline or clock event, or finds the machine hung and ends every wait
// with a report.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "internal.h"
#include "sim/clock.h"

namespace plat::win32::detail {
namespace {

// Hang reports beyond this many are not kept: a caller that retries a failed wait forever would
// otherwise fill memory.
constexpr size_t kMaxHangReports = 32;

// One thread as the waits see it; every member under machine_lock().
struct Record {
    DWORD id = 0;
    bool waiting = false;
    uint64_t deadline = kForever;
    const std::function<std::string()>* what = nullptr;
    bool quiet = false;   // a join: its deadline is a limit, and a hang ends it without a report
    bool hung = false;    // its wait was found in a hang and ends
    bool parked = false;  // a straggler of a join: never returns from a wait again
};

struct Started {
    std::shared_ptr<ThreadObject> object;
    Record record;
    std::thread thread;
};

// Never destroyed: parked threads still wait on it when the process exits.
struct State {
    Record first;                   // the process's first thread, runnable from the start
    std::list<Record*> records{&first};
    std::list<std::unique_ptr<Started>> started;
    Record* turn = &first;  // the one thread that runs
    // Waits in a row that found nothing to do since a thread last ran or something changed.
    size_t idle = 0;
    std::condition_variable changed;
    std::condition_variable parked;  // never notified
    std::vector<std::string> hangs, stragglers;
};

State& state() {
    static State* s = new State;
    return *s;
}

[[noreturn]] void park(std::unique_lock<std::mutex>& lock) {
    for (;;) state().parked.wait(lock);
}

size_t turn_takers() {
    State& s = state();
    return static_cast<size_t>(std::count_if(s.records.begin(), s.records.end(), [](const Record* r) { return !r->parked; }));
}

// Hands the turn from `from` to the next thread in order that is not parked (back to `from` when
// there is none).
void pass_turn(Record& from) {
    State& s = state();
    auto at = std::find(s.records.begin(), s.records.end(), &from);
    if (at == s.records.end()) at = s.records.begin();
    auto next = at;
    do {
        if (++next == s.records.end()) next = s.records.begin();
    } while (next != at && (*next)->parked);
    s.turn = *next;
    s.changed.notify_all();
}

// Waits until it is `me`'s turn; a parked thread never gets it back.
void take_turn(std::unique_lock<std::mutex>& lock, Record& me) {
    State& s = state();
    s.changed.wait(lock, [&] { return s.turn == &me || me.parked; });
    if (me.parked) park(lock);
}

// A thread leaves the order: its turn goes on to the next.
void leave(Record& me) {
    State& s = state();
    if (s.turn == &me) pass_turn(me);
    if (s.turn == &me) s.turn = &s.first;
    s.records.remove(&me);
    wake_waiters();
}

std::atomic<DWORD> g_next_id{1};
// Thread starts still to fail, and with what error; under machine_lock().
unsigned g_failing_starts = 0;
DWORD g_start_error = 0;
thread_local DWORD t_id = 0;

// The record of a thread CreateThread did not start, from its first wait until it ends.
struct Local {
    Record* record = nullptr;
    bool owned = false;
    ~Local() {
        if (!owned) return;
        std::lock_guard lock(machine_lock());
        leave(*record);
        delete record;
    }
};
thread_local Local t_local;

bool first_thread() { return syscall(SYS_gettid) == getpid(); }

Record& current_record() {
    if (!t_local.record) {
        if (first_thread()) {
            t_local.record = &state().first;
        } else {
            t_local.record = new Record;
            t_local.owned = true;
            state().records.push_back(t_local.record);
        }
        t_local.record->id = GetCurrentThreadId();
    }
    return *t_local.record;
}

// The earliest clock event or deadline of a wait; a quiet wait's deadline counts only when something
// else is due, so a join never runs the clock for threads that are blocked for good.
std::optional<uint64_t> earliest_due() {
    std::optional<uint64_t> due = sim::clock().next_event(), limit;
    for (const Record* r : state().records) {
        if (r->parked || !r->waiting || r->deadline == kForever) continue;
        auto& slot = r->quiet ? limit : due;
        if (!slot || r->deadline < *slot) slot = r->deadline;
    }
    if (due && limit && *limit < *due) due = limit;
    return due;
}

std::string waiting_for(const Record& r) {
    return r.waiting && r.what ? "waits for " + (*r.what)() : std::string("runs");
}

void found_hang() {
    State& s = state();
    // A join among the blocked gives up; the threads it leaves are its stragglers.
    bool joining = false;
    for (Record* r : s.records)
        if (!r->parked && r->quiet) joining = r->hung = true;
    if (joining) {
        wake_waiters();
        return;
    }
    std::string text = "hang at " + std::to_string(sim::clock().now() / sim::kTicksPerMs) +
                       " ms: every thread is blocked and nothing is due";
    for (Record* r : s.records) {
        if (r->parked) continue;
        text += "\n  thread " + std::to_string(r->id) + " " + waiting_for(*r);
        r->hung = true;
    }
    std::fprintf(stderr, "plat::win32: %s\n", text.c_str());
    if (s.hangs.size() < kMaxHangReports) s.hangs.push_back(std::move(text));
    wake_waiters();
}

size_t live_threads() {
    size_t n = 0;
    for (auto& p : state().started) n += !p->object->done && !p->record.parked;
    return n;
}

// Joins the threads that have ended; takes machine_lock() itself.
void reap_finished() {
    std::vector<std::unique_ptr<Started>> ended;
    {
        std::lock_guard lock(machine_lock());
        auto& list = state().started;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->object->done) {
                ended.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& p : ended) p->thread.join();
}

void run(Started* p, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    t_id = p->record.id;
    t_local.record = &p->record;
    {
        std::unique_lock lock(machine_lock());
        take_turn(lock, p->record);
        state().idle = 0;
    }
    DWORD code = start(parameter);
    std::lock_guard lock(machine_lock());
    p->object->exit_code = code;
    p->object->done = true;
    leave(p->record);
    t_local.record = nullptr;
}

}  // namespace

WaitEnd block(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, uint64_t deadline,
              const std::function<std::string()>& what, OnHang on_hang) {
    State& s = state();
    Record& me = current_record();
    if (me.parked) park(lock);
    me.waiting = true;
    me.deadline = deadline;
    me.what = &what;
    me.quiet = on_hang == OnHang::end_quietly;
    // A thread CreateThread did not start runs on its own until its first wait: here it joins the order.
    take_turn(lock, me);
    WaitEnd end;
    while (true) {
        // A wait found in a hang ends so even if another wait of the hang, ending first, satisfied it.
        if (me.hung) {
            end = WaitEnd::hung;
            break;
        }
        if (ready()) {
            end = WaitEnd::ready;
            break;
        }
        if (sim::clock().now() >= deadline) {
            end = WaitEnd::timed_out;
            break;
        }
        if (++s.idle < turn_takers()) {
            pass_turn(me);
            take_turn(lock, me);
        } else if (auto due = earliest_due()) {
            sim::clock().advance_to(std::max(*due, sim::clock().now()));
            wake_waiters();
        } else {
            found_hang();
        }
    }
    s.idle = 0;
    me.waiting = false;
    me.what = nullptr;
    me.quiet = me.hung = false;
    return end;
}

bool reset_threads() {
    {
        std::lock_guard lock(machine_lock());
        state().hangs.clear();
        state().stragglers.clear();
        g_failing_starts = 0;
    }
    join_threads();
    std::lock_guard lock(machine_lock());
    return state().started.empty();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

WaitEnd block_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, uint64_t deadline,
                    const std::function<std::string()>& what) {
    return block(lock, ready, deadline, what, OnHang::report);
}

void wake_waiters() {
    state().idle = 0;
    state().changed.notify_all();
}

size_t join_threads() {
    size_t stragglers = 0;
    {
        std::unique_lock lock(machine_lock());
        State& s = state();
        uint64_t deadline = sim::clock().now() + kJoinLimitMs * sim::kTicksPerMs;
        auto others = [&](const Started& p) { return !p.object->done && !p.record.parked && &p.record != t_local.record; };
        auto left = [&] { return std::count_if(s.started.begin(), s.started.end(), [&](auto& p) { return others(*p); }); };
        std::function<std::string()> what = [&] { return "the end of " + std::to_string(left()) + " threads (join)"; };
        block(lock, [&] { return left() == 0; }, deadline, what, OnHang::end_quietly);
        for (auto& p : s.started) {
            if (!others(*p)) continue;
            s.stragglers.push_back("thread " + std::to_string(p->record.id) + " " + waiting_for(p->record) +
                                   ": not joined, parked");
            p->record.parked = true;
            ++stragglers;
        }
        if (stragglers) wake_waiters();
    }
    reap_finished();
    return stragglers;
}

Findings findings() {
    Findings f;
    {
        std::lock_guard lock(machine_lock());
        f.hangs = state().hangs;
        f.stragglers = state().stragglers;
        f.live_threads = live_threads();
    }
    f.open_handles = open_handles();
    return f;
}

std::vector<std::string> take_reports() {
    std::lock_guard lock(machine_lock());
    std::vector<std::string> taken = std::exchange(state().hangs, {});
    for (auto& s : std::exchange(state().stragglers, {})) taken.push_back(std::move(s));
    return taken;
}

Thread::Thread(std::function<void()> body) {
    auto* owned = new std::function<void()>(std::move(body));
    handle_ = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
            (*f)();
            return 0;
        },
        owned, 0, &id_);
}

Thread::~Thread() { join(); }

bool Thread::join() {
    if (!handle_) return true;
    if (WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0) return false;
    CloseHandle(handle_);
    handle_ = nullptr;
    return true;
}

void fail_thread_start(DWORD error, unsigned count) {
    std::lock_guard lock(machine_lock());
    g_failing_starts = count;
    g_start_error = error;
}

}  // namespace plat::win32

using namespace plat::win32;

extern "C" {

DWORD WINAPI GetCurrentThreadId(VOID) {
    if (!t_id) t_id = g_next_id++;
    return t_id;
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD thread_id) {
    if (!start || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        std::lock_guard lock(machine_lock());
        if (g_failing_starts > 0) {
            --g_failing_starts;
            SetLastError(g_start_error);
            return nullptr;
        }
    }
    reap_finished();
    auto started = std::make_unique<Started>();
    Started* p = started.get();
    p->object = std::make_shared<ThreadObject>();
    DWORD id = g_next_id++;
    p->object->id = p->record.id = id;
    HANDLE h = insert_handle(p->object);
    {
        // Runnable from here on, before the thread itself runs.
        std::lock_guard lock(machine_lock());
        state().records.push_back(&p->record);
        state().started.push_back(std::move(started));
        p->thread = std::thread(run, p, start, parameter);
    }
    if (thread_id) *thread_id = id;
    return h;
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
    auto thread = lookup_as<ThreadObject>(handle);
    if (!thread || !exit_code) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(machine_lock());
    *exit_code = thread->exit_code;
    return TRUE;
}

VOID WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        // The rest of the time slice goes to the other threads, each in turn.
        std::unique_lock lock(machine_lock());
        Record& me = current_record();
        take_turn(lock, me);
        state().idle = 0;
        pass_turn(me);
        take_turn(lock, me);
        return;
    }
    static const std::function<std::string()> what = [] { return std::string("the end of a Sleep"); };
    std::unique_lock lock(machine_lock());
    uint64_t deadline =
        milliseconds == INFINITE ? kForever : sim::clock().now() + static_cast<uint64_t>(milliseconds) * sim::kTicksPerMs;
    block(lock, [] { return false; }, deadline, what, OnHang::report);
}

}  // extern "C"
