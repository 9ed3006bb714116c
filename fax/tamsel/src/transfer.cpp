// The start and end of a send or receive thread for the device-specific requests.
#include <cstdlib>

#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

// Under the lock: the remote station's identifier (at most 20 characters) into the record.
void take_remote_id(TspLine* line, const VellFaxArgs& remote) {
    size_t n = strnlen(remote.remote.remote_id, 20);
    std::memcpy(line->call_status.remote_id, remote.remote.remote_id, n);
    line->call_status.remote_id[n] = 0;
    publish(line);
}

}  // namespace

void begin_transfer(TspLine* line, void (*while_locked)(TspLine*)) {
    lock(line);
    std::memset(&line->call_status, 0, sizeof line->call_status);
    publish(line);
    if (while_locked) while_locked(line);
    unlock(line);
    line->channel->Intr_func = frame_event;
}

bool start_transfer(TspLine* line, LPTHREAD_START_ROUTINE transfer, void* block) {
    lock(line);
    line->transfer_active = true;
    HANDLE thread = CreateThread(nullptr, 16 * 1024, transfer, block, 0, nullptr);
    // A transfer that never ran must not keep the call from being dropped.
    if (!thread) line->transfer_active = false;
    unlock(line);
    if (!thread) return false;
    CloseHandle(thread);
    return true;
}

void tell_provider(const TspLine* line, DWORD what, DWORD_PTR p2, DWORD_PTR p3) {
    if (line->event_proc) line->event_proc(line->htLine, line->htCall, LINE_CALLDEVSPECIFIC, what, p2, p3);
}

void append_routing(TspLine* line, const char* text, size_t n) {
    WCHAR* r = line->call_status.routing_info;
    size_t at = 0;
    while (at < kRoutingChars && r[at]) ++at;
    for (size_t i = 0; i < n && text[i] && at < kRoutingChars; ++i) r[at++] = static_cast<unsigned char>(text[i]);
    r[at] = 0;
}

bool remote_and_training(const Kestra& k, TspLine* line, bool receiving, VellResult* result) {
    VellFaxArgs a{};
    k.FaxGetRemoteInfo(line->channel, &a);
    *result = a.result;
    if (a.result.status_class) return false;
    lock(line);
    take_remote_id(line, a);
    const char* sub = a.remote.subaddress;
    size_t n = receiving ? strnlen(sub, sizeof a.remote.subaddress) : 0;
    if (n) {
        append_routing(line, "|", 1);
        publish(line);
        size_t skip = 0;
        while (skip < n && sub[skip] == ' ') ++skip;
        append_routing(line, sub + skip, n - skip);
        publish(line);
    }
    unlock(line);
    tell_provider(line, 3);
    VellFaxArgs training{};
    k.FaxWaitForTraining(line->channel, &training);
    *result = training.result;
    return training.result.status_class == 0;
}

void end_transfer(TransferBlock* block, VellResult result, bool succeeded) {
    TspLine* line = block->line;
    std::free(block);
    line->channel->Intr_func = nullptr;
    Provider& p = provider();
    int unit = line->channel->unit;
    if (p.records && unit >= 0 && unit < kUnits) {
        p.records[unit].status_class = result.status_class;
        p.records[unit].status_code = result.code;
    }
    tell_provider(line, 1, static_cast<DWORD_PTR>(result.status_class), static_cast<DWORD_PTR>(result.code));
    succeeded = succeeded && result.status_class == 0;
    lock(line);
    set_call_state(line, LINECALLSTATE_DISCONNECTED,
                   succeeded ? LINEDISCONNECTMODE_NORMAL : LINEDISCONNECTMODE_UNKNOWN);
    numbers_changed(line);
    line->transfer_active = false;
    unlock(line);
}

}  // namespace tamsel
