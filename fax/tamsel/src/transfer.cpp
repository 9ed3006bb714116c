// The start of a send or receive thread for the device-specific requests.
#include "tamsel/src/tamsel.h"

namespace tamsel {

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

}  // namespace tamsel
