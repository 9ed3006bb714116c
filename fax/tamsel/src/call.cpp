// Calls: making, dialling, accepting, answering, dropping and closing them, with the dial thread
// that follows call progress and the drop procedure that ends it.
#include <cstdlib>
#include <cstring>

#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

constexpr size_t kDialBytes = 256;

struct DialBlock {
    TspLine* line;
    char* dial;  // null: dial nothing
};

struct DropBlock {
    TspLine* line;
    DRV_REQUESTID request;  // 0 when close-call runs it
    bool under_way;
};

// The call handle is the line; it must have a call.
TspLine* find_call(HDRVCALL handle) {
    TspLine* line = find_line(handle);
    return line && line->htCall ? line : nullptr;
}

// The destination as 8-bit text, cut to fit; null for none.
char* narrow_destination(LPCWSTR destination) {
    if (!destination) return nullptr;
    auto* text = static_cast<char*>(std::malloc(kDialBytes));
    if (!text) return nullptr;
    size_t n = 0;
    for (; destination[n] && n < kDialBytes - 1; ++n)
        text[n] = destination[n] < 0x80 ? static_cast<char>(destination[n]) : '?';
    text[n] = '\0';
    return text;
}

// Dial strings the provider cannot dial: the first such character decides.
LONG scan_destination(const char* dial) {
    for (const char* c = dial; c && *c; ++c) {
        if (*c == '$') return LINEERR_DIALBILLING;
        if (*c == '?') return LINEERR_DIALPROMPT;
        if (*c == '@') return LINEERR_DIALQUIET;
    }
    return 0;
}

struct Outcome {
    DWORD state, mode;
    bool connected;
};

// Call progress after a complete dial string, until the far end answers or the call fails.
Outcome follow_call_progress(TspLine* line) {
    set_call_state(line, LINECALLSTATE_PROCEEDING, 0);
    VellCallArgs enable{};
    enable.cp_mode = 4;
    enable.cp_param = 99;
    kestra()->LineCallProgressEnable(line->channel, &enable);
    Outcome o{0, 0, false};
    while (!o.state) {
        VellToneArgs tone{};
        tone.timeout = 1000000;
        tone.stop_on_cp = 1;
        VellCallArgs cp{};
        if (kestra()->ToneGet(line->channel, &tone) != 1 || kestra()->DataCP(line->channel, &cp) != 0) {
            o = {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL, false};
            break;
        }
        if (cp.cp_class == 3) {
            lock(line);
            line->state = 6;
            unlock(line);
            o = {LINECALLSTATE_CONNECTED, 1, true};
        } else if (cp.cp_class == 2) {
            switch (cp.cp_code) {
            case 1:
            case 2: o = {LINECALLSTATE_BUSY, LINEBUSYMODE_STATION, false}; break;
            case 3: o = {LINECALLSTATE_BUSY, LINEBUSYMODE_TRUNK, false}; break;
            case 5:
            case 33: break;
            case 8:
            case 9: set_call_state(line, LINECALLSTATE_RINGBACK, 0); break;
            case 25: o = {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER, false}; break;
            case 27:
            case 29: o = {LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_CUSTIRREG, false}; break;
            case 30: o = {LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_REORDER, false}; break;
            case 31: o = {LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_NOCIRCUIT, false}; break;
            default: o = {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL, false}; break;
            }
        }
    }
    set_call_state(line, o.state, o.mode);
    VellCallArgs disable{};
    kestra()->LineCallProgressDisable(line->channel, &disable);
    return o;
}

DWORD WINAPI dial_thread(LPVOID parameter) {
    auto* block = static_cast<DialBlock*>(parameter);
    TspLine* line = block->line;
    char* dial = block->dial;
    bool partial = false;
    if (dial) {
        if (char* pause = std::strchr(dial, ';')) {
            *pause = '\0';
            partial = true;
        }
        set_call_state(line, LINECALLSTATE_DIALING, 0);
    }
    lock(line);
    line->state = 1;
    unlock(line);
    line->channel->Last_command = 0;
    if (provider().params.loop_cur) {
        VellCallArgs loop{};
        kestra()->LoopCurrentDetectEnable(line->channel, &loop);
    }
    VellCallArgs a{};
    a.dial_string = dial;
    int dialled = kestra()->LineDialString(line->channel, &a);
    bool succeeded = false;
    if (dialled == 0 && (!dial || partial)) {
        succeeded = true;
        set_call_state(line, LINECALLSTATE_DIALTONE, 0);
    } else if (dialled == 0) {
        succeeded = follow_call_progress(line).connected;
    } else if (dialled == 1 || dialled == 2 || dialled == 8 || dialled == 9) {
        set_call_state(line, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE);
    } else if (dialled == 4) {
        set_call_state(line, LINECALLSTATE_BUSY, LINEBUSYMODE_TRUNK);
    } else {
        set_call_state(line, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL);
    }
    lock(line);
    if (!succeeded) {
        reset_and_configure(line->channel);
        line->state = 0;
        set_call_state(line, LINECALLSTATE_IDLE, 0);
    }
    line->dial_active = false;
    --line->worker_count;
    SetEvent(line->worker_done);
    unlock(line);
    std::free(dial);
    std::free(block);
    return 0;
}

// Ends a dial thread's call: called without the lock.
void drop_call(TspLine* line, DRV_REQUESTID request, bool under_way) {
    if (!under_way) alert(line);
    WaitForSingleObject(line->worker_done, INFINITE);
    lock(line);
    VellCallArgs a{};
    kestra()->LineTerminateCall(line->channel, &a);
    line->state = 0;
    set_call_state(line, LINECALLSTATE_IDLE, 0);
    if (request) {
        complete(request, 0);
        SetEvent(line->worker_done);
        numbers_changed(line);
    }
    line->dial_active = false;
    SetEvent(line->drop_done);
    unlock(line);
}

DWORD WINAPI drop_thread(LPVOID parameter) {
    DropBlock block = *static_cast<DropBlock*>(parameter);
    std::free(parameter);
    drop_call(block.line, block.request, block.under_way);
    return 0;
}

// Lock held. Takes `dial` over whatever happens.
LONG start_dial_thread(TspLine* line, char* dial) {
    auto* block = static_cast<DialBlock*>(std::malloc(sizeof(DialBlock)));
    if (!block) {
        std::free(dial);
        report_event(kSystemFailure, MSG_MEMORY);
        return LINEERR_NOMEM;
    }
    *block = {line, dial};
    ResetEvent(line->worker_done);
    HANDLE thread = CreateThread(nullptr, 16 * 1024, dial_thread, block, 0, nullptr);
    if (!thread) {
        std::free(dial);
        std::free(block);
        return LINEERR_RESOURCEUNAVAIL;
    }
    CloseHandle(thread);
    ++line->worker_count;
    line->dial_active = true;
    return 0;
}

// Runs `body` on a known line with its lock taken; an exception fails the call and releases
// whatever holds of the lock the body kept.
template <typename F>
LONG with_line(TspLine* line, LONG unknown, F body) {
    if (!line) return unknown;
    LineLock held(line);
    try {
        held.take();
        return body(held);
    } catch (...) {
        return LINEERR_OPERATIONFAILED;
    }
}

}  // namespace
}  // namespace tamsel

using namespace tamsel;

extern "C" {

LONG TSPI_lineMakeCall(DRV_REQUESTID request, HDRVLINE handle, HTAPICALL htCall, LPHDRVCALL hdCall,
                       LPCWSTR destination, DWORD, LPLINECALLPARAMS params) {
    TspLine* line = find_line(handle);
    return with_line(line, LINEERR_INVALLINEHANDLE, [&](LineLock& held) -> LONG {
        if (line->htCall) return LINEERR_INUSE;
        // A ring is being offered and the service has not yet given its handle.
        if (line->state == 4) return LINEERR_CALLUNAVAIL;
        line->htCall = htCall;
        *hdCall = reinterpret_cast<HDRVCALL>(line);
        ResetEvent(line->worker_done);
        if (__atomic_load_n(&line->in_wait, __ATOMIC_SEQ_CST)) alert(line);
        line->state = 3;
        held.release();
        bool parked = false;
        for (int i = 0; i < 5 && !parked; ++i) parked = WaitForSingleObject(line->worker_done, 500) == WAIT_OBJECT_0;
        held.take();
        LONG error = 0;
        char* dial = nullptr;
        if (!parked) {
            error = LINEERR_RESOURCEUNAVAIL;
        } else if (line->state == 4) {
            error = LINEERR_CALLUNAVAIL;
        } else {
            dial = narrow_destination(destination);
            if (destination && !dial) {
                report_event(kSystemFailure, MSG_MEMORY);
                error = LINEERR_NOMEM;
            } else if ((error = scan_destination(dial)) != 0) {
                std::free(dial);
            } else {
                line->call_state = LINECALLSTATE_UNKNOWN;
                line->media_mode = params && params->dwMediaMode ? params->dwMediaMode : LINEMEDIAMODE_G3FAX;
                // The channel is the call's until close-call.
                line->waiter_held = true;
                error = start_dial_thread(line, dial);
            }
        }
        if (error) {
            line->htCall = nullptr;
            if (line->state != 4) line->state = 0;
            release_waiter(line);
            return error;
        }
        complete(request, 0);
        numbers_changed(line);
        return static_cast<LONG>(request);
    });
}

LONG TSPI_lineDial(DRV_REQUESTID request, HDRVCALL handle, LPCWSTR destination, DWORD) {
    TspLine* line = find_call(handle);
    return with_line(line, LINEERR_INVALCALLHANDLE, [&](LineLock&) -> LONG {
        if (line->state != 1) return LINEERR_INUSE;
        if (line->call_state != LINECALLSTATE_DIALTONE) return LINEERR_INVALCALLSTATE;
        char* dial = narrow_destination(destination);
        if (destination && !dial) {
            report_event(kSystemFailure, MSG_MEMORY);
            return LINEERR_NOMEM;
        }
        if (LONG e = scan_destination(dial)) {
            std::free(dial);
            return e;
        }
        if (LONG e = start_dial_thread(line, dial)) return e;
        complete(request, 0);
        return static_cast<LONG>(request);
    });
}

LONG TSPI_lineAccept(DRV_REQUESTID request, HDRVCALL handle, LPCSTR, DWORD) {
    TspLine* line = find_line(handle);
    return with_line(line, LINEERR_INVALCALLHANDLE, [&](LineLock&) -> LONG {
        if (!line->htCall) return LINEERR_INVALCALLSTATE;
        if (line->state != 4) return LINEERR_INUSE;
        line->state = 5;
        set_call_state(line, LINECALLSTATE_ACCEPTED, 0);
        complete(request, 0);
        return static_cast<LONG>(request);
    });
}

LONG TSPI_lineAnswer(DRV_REQUESTID request, HDRVCALL handle, LPCSTR, DWORD) {
    TspLine* line = find_line(handle);
    return with_line(line, LINEERR_INVALCALLHANDLE, [&](LineLock&) -> LONG {
        if (!line->htCall) return LINEERR_INVALCALLSTATE;
        if (line->state != 4 && line->state != 5) return LINEERR_INUSE;
        // The answered call has the channel: the wait for the next ring waits for close-call.
        hold_waiter(line);
        VellCallArgs a{};
        kestra()->LineAnswer(line->channel, &a);
        if (provider().params.loop_cur) {
            VellCallArgs loop{};
            kestra()->LoopCurrentDetectEnable(line->channel, &loop);
        }
        line->state = 6;
        set_call_state(line, LINECALLSTATE_CONNECTED, 1);
        complete(request, 0);
        return static_cast<LONG>(request);
    });
}

LONG TSPI_lineDrop(DRV_REQUESTID request, HDRVCALL handle, LPCSTR, DWORD) {
    TspLine* line = find_line(handle);
    return with_line(line, LINEERR_INVALCALLHANDLE, [&](LineLock& held) -> LONG {
        if (!line->htCall || line->call_closing || line->transfer_active) return LINEERR_INVALCALLSTATE;
        if (line->dial_active) {
            auto* block = static_cast<DropBlock*>(std::malloc(sizeof(DropBlock)));
            if (!block) {
                report_event(kSystemFailure, MSG_MEMORY);
                return LINEERR_NOMEM;
            }
            *block = {line, request, line->state == 2};
            ResetEvent(line->drop_done);
            line->state = 2;
            HANDLE thread = CreateThread(nullptr, 16 * 1024, drop_thread, block, 0, nullptr);
            if (!thread) {
                // Dropped here instead: the request is completed all the same.
                held.release();
                drop_thread(block);
                return static_cast<LONG>(request);
            }
            CloseHandle(thread);
            held.release();
            WaitForSingleObject(line->drop_done, INFINITE);
            return static_cast<LONG>(request);
        }
        if (line->call_state != LINECALLSTATE_IDLE) {
            set_call_state(line, LINECALLSTATE_IDLE, 0);
            numbers_changed(line);
        }
        complete(request, 0);
        return static_cast<LONG>(request);
    });
}

LONG TSPI_lineCloseCall(HDRVCALL handle) {
    TspLine* line = find_line(handle);
    return with_line(line, LINEERR_INVALCALLHANDLE, [&](LineLock& held) -> LONG {
        if (!line->htCall || line->call_closing || line->closing) return 0;
        line->call_closing = true;
        // A transfer thread still works on the file and the channel: the alert ends its board call,
        // and neither goes before the thread has ended.
        if (line->transfer_active) {
            alert(line);
            while (line->transfer_active) {
                held.release();
                Sleep(50);
                held.take();
            }
        }
        if (line->tiff) {
            VellTiffArgs t{};
            t.tiff = line->tiff;
            kestra()->TiffClose(&t);
            line->tiff = nullptr;
        }
        bool dialling = line->dial_active;
        if (dialling) {
            bool dropping = line->state == 2;
            held.release();
            if (dropping)
                WaitForSingleObject(line->drop_done, INFINITE);
            else
                drop_call(line, 0, false);
            held.take();
        }
        while (line->worker_count > 0) {
            ResetEvent(line->worker_done);
            held.release();
            WaitForSingleObject(line->worker_done, INFINITE);
            held.take();
        }
        if (!dialling && line->call_state != LINECALLSTATE_IDLE) {
            set_call_state(line, LINECALLSTATE_IDLE, 0);
            numbers_changed(line);
        }
        // The wait-for-call thread must be off the channel before it is reset.
        hold_waiter(line);
        held.release();
        // An alert that came after the wait it was meant for cuts the first reset short.
        if (reset_and_configure(line->channel) < 0) reset_and_configure(line->channel);
        held.take();
        line->state = 0;
        line->htCall = nullptr;
        line->call_closing = false;
        line->has_did = false;
        std::memset(&line->call_status, 0, sizeof line->call_status);
        publish(line);
        release_waiter(line);
        return 0;
    });
}

}  // extern "C"
