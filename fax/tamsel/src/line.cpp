// Opening and closing lines, the messages to the telephony service and the wait-for-call thread
// that turns the board's rings into offered calls.
#include <cstdlib>
#include <cstring>

#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

constexpr DWORD kOfferTimeoutMs = 12000;
constexpr DWORD kRingPauseMs = 6000;

void send(const TspLine* line, HTAPICALL call, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    if (line->event_proc) line->event_proc(line->htLine, call, message, p1, p2, p3);
}

// Lock held on entry and on return; the thread waits for `resume` without it.
void park(TspLine* line) {
    ResetEvent(line->resume);
    SetEvent(line->worker_done);
    unlock(line);
    WaitForSingleObject(line->resume, INFINITE);
    lock(line);
}

// The first ring of a call: the service is asked for its call handle and the call is offered;
// false when the service gave none.
bool offer(TspLine* line, const VellCallArgs& call) {
    for (int i = 0; i < 2 && !line->htCall; ++i) {
        send(line, nullptr, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(line), reinterpret_cast<DWORD_PTR>(&line->htCall),
             0);
        if (!line->htCall) {
            unlock(line);
            Sleep(1000);
            lock(line);
        }
    }
    if (!line->htCall) return false;
    line->media_mode = LINEMEDIAMODE_G3FAX;
    if (call.call_type == 1) {
        // The board's digits fill the field; the terminator has a byte of its own.
        std::memcpy(line->did_digits, call.called_number, sizeof line->did_digits - 1);
        line->did_digits[sizeof line->did_digits - 1] = '\0';
        line->has_did = true;
        send(line, line->htCall, LINE_CALLINFO, LINECALLINFOSTATE_CALLEDID, 0, 0);
    }
    ResetEvent(line->resume);
    set_call_state(line, LINECALLSTATE_OFFERING, 1);
    numbers_changed(line);
    return true;
}

DWORD WINAPI wait_for_call_thread(LPVOID parameter) {
    auto* line = static_cast<TspLine*>(parameter);
    int rings = 0;
    int32_t timeout = 0;
    HTAPICALL offered = nullptr;  // the service's handle of the call these rings offer
    // The offered call was closed, or a make-call took the line: the next ring offers anew.
    auto offer_ended = [&] { return offered && (line->htCall != offered || line->state < 4); };
    lock(line);
    while (!line->closing) {
        // A make-call or a call's own work keeps the channel: wait until they let it go.
        if (line->waiter_held || line->state == 3) {
            park(line);
            continue;
        }
        if (offer_ended()) {
            rings = 0;
            timeout = 0;
            offered = nullptr;
        }
        __atomic_store_n(&line->in_wait, true, __ATOMIC_SEQ_CST);
        unlock(line);
        VellCallArgs call{};
        call.timeout = timeout;
        kestra()->LineWaitForCall(line->channel, &call);
        // Cleared before the lock is taken: an alert raised from here on would find no wait to end.
        __atomic_store_n(&line->in_wait, false, __ATOMIC_SEQ_CST);
        lock(line);
        if (line->closing) break;
        const VellResult r = call.result;
        // An alert parks the thread at the top of the loop when a make-call or a call's work
        // asked for the channel; one that came too late for its wait only costs a round.
        if (r.status_class == WH_STATUS_ALERT || line->waiter_held) continue;
        if (r.status_class == WH_STATUS_TIMEOUT ||
            (r.status_class == 0 && (r.code == 6 || r.code == WAIT_FOR_CALL_TIMEOUT))) {
            // No further ring: the unanswered call ends.
            if (line->htCall && line->htCall == offered) {
                set_call_state(line, LINECALLSTATE_IDLE, 0);
                numbers_changed(line);
            } else if (line->state == 4) {
                line->state = 0;
            }
            rings = 0;
            timeout = 0;
            offered = nullptr;
            continue;
        }
        if (r.status_class != 0) {
            reset_and_configure(line->channel);
            continue;
        }
        ++rings;
        int previous = line->state;
        line->state = 4;
        // A make-call that waits for this thread finds the ring and gives way.
        if (previous == 3) park(line);
        if (line->closing) break;
        if (rings == 1) {
            if (!offer(line, call)) {
                line->state = 0;
                rings = 0;
                continue;
            }
            offered = line->htCall;
            timeout = kOfferTimeoutMs;
        }
        send(line, nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, 1, static_cast<DWORD_PTR>(rings));
        unlock(line);
        // The pause between rings ends early when the call is closed.
        WaitForSingleObject(line->resume, kRingPauseMs);
        lock(line);
        if (line->closing) break;
        // Closed meanwhile: close-call reset the channel, and a new ring or a make-call may be on
        // its way.
        if (offer_ended()) continue;
        if (line->state == 5 || line->state == 6) {
            // The call is taken: the channel is the call's until close-call resumes this thread.
            unlock(line);
            rings = 0;
            timeout = 0;
            while (WaitForSingleObject(line->resume, 60000) == WAIT_TIMEOUT) {
            }
            lock(line);
            continue;
        }
        if (line->waiter_held) continue;
        VellLineArgs reset{};
        kestra()->LineReset(line->channel, &reset);
    }
    unlock(line);
    SetEvent(line->worker_done);
    return 0;
}

void free_line(TspLine* line) {
    for (HANDLE h : {line->mutex, line->worker_done, line->drop_done, line->resume})
        if (h) CloseHandle(h);
    std::free(line);
}

void detach(VellLine* channel) {
    VellLineArgs a{};
    kestra()->LineDetach(channel, &a);
}

}  // namespace

void set_call_state(TspLine* line, DWORD state, DWORD mode) {
    lock(line);
    if (state != line->call_state && line->htCall) {
        line->call_state = state;
        line->call_state_mode = mode;
        send(line, line->htCall, LINE_CALLSTATE, state, mode, line->media_mode);
    }
    unlock(line);
}

void numbers_changed(TspLine* line) {
    send(line, nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_NUMCALLS, 0, 0);
    send(line, nullptr, LINE_ADDRESSSTATE, 0, LINEADDRESSSTATE_NUMCALLS, 0);
}

void complete(DRV_REQUESTID request, LONG result) {
    if (ASYNC_COMPLETION done = provider().completion) done(request, result);
}

void alert(const TspLine* line) {
    VellLineArgs a{};
    a.unit = line->channel->unit;
    kestra()->LineAlert(&a);
}

void hold_waiter(TspLine* line) {
    line->waiter_held = true;
    if (!__atomic_load_n(&line->in_wait, __ATOMIC_SEQ_CST)) return;
    ResetEvent(line->worker_done);
    alert(line);
    // The thread leaves its wait on the alert, or on a ring or time-out that came first.
    while (__atomic_load_n(&line->in_wait, __ATOMIC_SEQ_CST)) {
        unlock(line);
        WaitForSingleObject(line->worker_done, 500);
        lock(line);
    }
}

void release_waiter(TspLine* line) {
    line->waiter_held = false;
    SetEvent(line->resume);
}

}  // namespace tamsel

using namespace tamsel;

extern "C" {

LONG TSPI_lineOpen(DWORD device_id, HTAPILINE htLine, LPHDRVLINE hdLine, DWORD, LINEEVENT event_proc) {
    try {
        Provider& p = provider();
        DWORD index = device_id - p.device_id_base;
        if (index >= p.lines || p.units[index] < 0 || !kestra()) return LINEERR_RESOURCEUNAVAIL;
        int32_t unit = p.units[index];
        VellLineArgs a{};
        a.unit = unit;
        VellLine* channel = kestra()->LineAttach(&a);
        if (!channel) {
            report_event(kHardwareFailure, MSG_ATTACH_FAILURE, {static_cast<DWORD>(unit)});
            return LINEERR_RESOURCEUNAVAIL;
        }
        auto* line = static_cast<TspLine*>(std::malloc(sizeof(TspLine)));
        if (!line) {
            detach(channel);
            report_event(kSystemFailure, MSG_MEMORY);
            return LINEERR_NOMEM;
        }
        // A channel without fax capability or, on the first family, without firmware cannot serve.
        if (reset_and_configure(channel) < 0 || !(channel->Capabilities[1] & 0x40) ||
            (channel->type == 3 && channel->Firm_dloaded == 0)) {
            report_reset_failure(channel);
            detach(channel);
            std::free(line);
            return LINEERR_OPERATIONUNAVAIL;
        }
        *line = TspLine{};
        line->mutex = CreateMutexA(nullptr, FALSE, nullptr);
        if (!line->mutex) {
            report_event(kSystemFailure, MSG_CREATEMUTEX, {GetLastError()});
        } else {
            for (HANDLE* e : {&line->worker_done, &line->drop_done, &line->resume}) {
                *e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
                if (!*e) {
                    report_event(kSystemFailure, MSG_CREATEEVENT, {GetLastError()});
                    break;
                }
            }
        }
        if (!line->mutex || !line->worker_done || !line->drop_done || !line->resume) {
            free_line(line);
            detach(channel);
            return LINEERR_RESOURCEUNAVAIL;
        }
        line->htLine = htLine;
        line->event_proc = event_proc;
        line->device_id = device_id;
        line->channel = channel;
        line->line_type = static_cast<uint8_t>(channel->type);
        line->call_state = LINECALLSTATE_IDLE;
        line->rate = static_cast<int32_t>(p.rates[index]);
        p.line_table[unit] = line;
        HANDLE thread = CreateThread(nullptr, 16 * 1024, wait_for_call_thread, line, 0, nullptr);
        if (!thread) {
            p.line_table[unit] = nullptr;
            free_line(line);
            detach(channel);
            return LINEERR_RESOURCEUNAVAIL;
        }
        CloseHandle(thread);
        *hdLine = reinterpret_cast<HDRVLINE>(line);
        return 0;
    } catch (...) {
        return LINEERR_OPERATIONFAILED;
    }
}

LONG TSPI_lineClose(HDRVLINE handle) {
    TspLine* line = find_line(handle);
    if (!line) return LINEERR_OPERATIONFAILED;
    try {
        {
            LineLock held(line);
            held.take();
            if (line->htCall) {
                if (line->call_closing) {
                    while (line->htCall) {
                        held.release();
                        Sleep(500);
                        held.take();
                    }
                } else {
                    held.release();
                    TSPI_lineCloseCall(reinterpret_cast<HDRVCALL>(line));
                    held.take();
                }
            }
            ResetEvent(line->worker_done);
            line->closing = true;
            if (__atomic_load_n(&line->in_wait, __ATOMIC_SEQ_CST)) alert(line);
            // A parked thread goes on, finds the line closing and ends.
            SetEvent(line->resume);
        }
        WaitForSingleObject(line->worker_done, INFINITE);
        {
            LineLock held(line);
            held.take();
            provider().line_table[line->channel->unit] = nullptr;
            detach(line->channel);
        }
        free_line(line);
        return 0;
    } catch (...) {
        return LINEERR_OPERATIONFAILED;
    }
}

}  // extern "C"
