// EngDeviceIoControl to the outside miniport of a device, with the record of calls, scripted replies
// and injected failures a test uses.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::IoctlCall;
using plat::gdi::detail::report;

namespace {

// Answers EngDeviceIoControl for each device handle from a Channel, which holds the miniport
// handler, the log of calls and what a test has prepared. A request is tried against the failures
// first, then the script, and only then goes to the handler. Whichever source answers, the call is
// logged with its status and byte count once the answer is known. set_miniport, ioctl_script,
// ioctl_fail and even ioctl_calls create the channel if the handle has none.
struct Scripted {
    ULONG code;
    std::vector<uint8_t> reply;
    DWORD status;
};

struct Failure {
    ULONG code;
    DWORD status;
    // Matching calls left to fail. It starts at 1 or more, as ioctl_fail drops a request for 0,
    // and the entry is erased when it reaches 0.
    unsigned times;
};

struct Channel {
    plat::gdi::MiniportHandler handler;
    std::vector<IoctlCall> calls;
    std::deque<Scripted> script;
    std::vector<Failure> failures;
};

std::map<HANDLE, Channel> g_channels;
void start_state() { g_channels.clear(); }
plat::gdi::detail::ResetHook hook(start_state);

// The statuses under which output reaches the caller; ERROR_MORE_DATA counts because it comes with
// a partly filled buffer.
bool copies_back(DWORD status) { return status == NO_ERROR || status == ERROR_MORE_DATA; }

// Answers from the test's failures or script; false when the request goes to the miniport.
bool answered_by_test(Channel& ch, IoctlCall& call, LPVOID out, DWORD cbOut) {
    for (auto it = ch.failures.begin(); it != ch.failures.end(); ++it) {
        if (it->code != call.code && it->code != plat::gdi::kAnyIoctl) continue;
        call.status = it->status;
        // With times = 2, the first match leaves 1 and the second leaves 0 and erases the entry,
        // so the third call goes on to the script. The return right after keeps the erased
        // iterator from being used.
        if (--it->times == 0) ch.failures.erase(it);
        return true;
    }
    // Replies for one code are used in the order they were scripted; those for other codes are
    // passed over and stay queued.
    auto it = std::find_if(ch.script.begin(), ch.script.end(), [&](auto& s) { return s.code == call.code; });
    if (it == ch.script.end()) return false;
    // A reply that does not fit is used up all the same. A 16-byte reply to an 8-byte buffer gives
    // ERROR_INSUFFICIENT_BUFFER, copies nothing and leaves the count at 0.
    if (it->reply.size() > cbOut) {
        call.status = ERROR_INSUFFICIENT_BUFFER;
    } else {
        call.status = it->status;
        if (copies_back(call.status)) {
            if (out && !it->reply.empty()) std::memcpy(out, it->reply.data(), it->reply.size());
            call.returned = static_cast<ULONG>(it->reply.size());
        }
    }
    ch.script.erase(it);
    return true;
}

DWORD to_miniport(Channel& ch, IoctlCall& call, LPVOID in, DWORD cbIn, LPVOID out, DWORD cbOut) {
    ULONG returned = 0;
    call.reached_miniport = true;
    // The low two bits of a control code are its transfer method. Buffered requests share one
    // system buffer for input and output, so a handler must read its input before writing output
    // over it. With cbIn 8 and cbOut 32 the buffer has 32 bytes, the last 24 of them zero.
    if ((call.code & 3) == METHOD_BUFFERED) {
        std::vector<uint8_t> system(std::max(cbIn, cbOut), 0);
        if (in && cbIn) std::memcpy(system.data(), in, cbIn);
        void* buffer = system.empty() ? nullptr : system.data();
        call.status = ch.handler(call.code, buffer, cbIn, buffer, cbOut, &returned);
        if (returned > cbOut) {
            report("EngDeviceIoControl: the miniport returned more bytes than the output buffer holds");
            returned = cbOut;
        }
        // Runs before the copy, so a failed request leaves the caller's output buffer untouched.
        if (!copies_back(call.status)) returned = 0;
        if (out && returned) std::memcpy(out, system.data(), returned);
    } else {
        // The other methods hand the caller's own pointers through, so what the handler writes
        // stays there even when it fails; only the count is put to 0.
        call.status = ch.handler(call.code, in, cbIn, out, cbOut, &returned);
        returned = copies_back(call.status) ? std::min<ULONG>(returned, cbOut) : 0;
    }
    call.returned = returned;
    return call.status;
}

}  // namespace

namespace plat::gdi {

void set_miniport(HANDLE hDriver, MiniportHandler handler) { g_channels[hDriver].handler = std::move(handler); }

// The lambda keeps the bare pointer, so the miniport must outlive the channel or be removed with
// clear_miniport.
void set_miniport(HANDLE hDriver, Miniport* miniport) {
    set_miniport(hDriver, [miniport](ULONG code, void* in, ULONG cbIn, void* out, ULONG cbOut, ULONG* returned) {
        return miniport->device_io_control(code, in, cbIn, out, cbOut, returned);
    });
}

// Drops the log, script and failures along with the handler, and ends the life of any reference
// ioctl_calls returned for this handle.
void clear_miniport(HANDLE hDriver) { g_channels.erase(hDriver); }

const std::vector<IoctlCall>& ioctl_calls(HANDLE hDriver) { return g_channels[hDriver].calls; }
void ioctl_clear_calls(HANDLE hDriver) { g_channels[hDriver].calls.clear(); }

void ioctl_script(HANDLE hDriver, ULONG code, std::vector<uint8_t> reply, DWORD status) {
    g_channels[hDriver].script.push_back({code, std::move(reply), status});
}

void ioctl_fail(HANDLE hDriver, ULONG code, DWORD status, unsigned times) {
    if (times) g_channels[hDriver].failures.push_back({code, status, times});
}

}  // namespace plat::gdi

extern "C" DWORD APIENTRY EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                             DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                             LPDWORD lpBytesReturned) {
    if (lpBytesReturned) *lpBytesReturned = 0;
    auto it = g_channels.find(hDevice);
    if (it == g_channels.end()) {
        report("EngDeviceIoControl: no miniport for the device handle");
        return ERROR_INVALID_HANDLE;
    }
    Channel& ch = it->second;
    IoctlCall call{dwIoControlCode, {}, nInBufferSize, nOutBufferSize, lpInBuffer != nullptr,
                   lpOutBuffer != nullptr, NO_ERROR, 0, false};
    // The input is copied before anything answers, since the handler may overwrite the buffer,
    // above all when input and output are the same memory.
    if (lpInBuffer && nInBufferSize) {
        const auto* bytes = static_cast<const uint8_t*>(lpInBuffer);
        call.input.assign(bytes, bytes + nInBufferSize);
    }
    if (!answered_by_test(ch, call, lpOutBuffer, nOutBufferSize)) {
        if (ch.handler)
            to_miniport(ch, call, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize);
        else
            call.status = ERROR_INVALID_FUNCTION;
    }
    if (lpBytesReturned) *lpBytesReturned = call.returned;
    ch.calls.push_back(call);
    return call.status;
}
