// The device layer over the board driver: opening its devices, the one I/O control exchange, the
// mapping of Win32 errors to errno, and the per-channel request with the maximum time-out.
#include <cerrno>
#include <cstdio>
#include <map>

#include "kestra/src/kestra.h"
#include "win32/windows.h"

using namespace kestra;

namespace {

bool g_priority_set = false;

// Handles are kept in a table so the int the callers hold never has to carry a pointer.
std::map<int, HANDLE> g_handles;
int g_next_handle = 3;

int map_win32_error(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_DEVICE: return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EPERM;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_ALREADY_ASSIGNED:
    case ERROR_BUSY: return EBUSY;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EIO;
    }
}

HANDLE device_of(int handle) {
    void* lock = _wfax_enter_crit_sec();
    auto it = g_handles.find(handle);
    HANDLE h = it == g_handles.end() ? INVALID_HANDLE_VALUE : it->second;
    _wfax_leave_crit_sec(lock);
    return h;
}

}  // namespace

const char* kestra::errno_text(int err) { return std::strerror(err); }

VELL_API int wfax_open(const char* path, int) {
    char name[80];
    format_to(name, "\\\\.\\%s", std::strlen(path) > 5 ? path + 5 : "");
    errno = 0;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = map_win32_error(GetLastError());
        return -1;
    }
    void* lock = _wfax_enter_crit_sec();
    int handle = g_next_handle++;
    g_handles[handle] = h;
    bool first_channel = !g_priority_set && std::strcmp(path, "/dev/faxctl") != 0;
    if (first_channel) g_priority_set = true;
    _wfax_leave_crit_sec(lock);
    if (first_channel) SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(_p_vell_priority));
    return handle;
}

VELL_API int wfax_close(int handle) {
    void* lock = _wfax_enter_crit_sec();
    auto it = g_handles.find(handle);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (it != g_handles.end()) {
        h = it->second;
        g_handles.erase(it);
    }
    _wfax_leave_crit_sec(lock);
    errno = 0;
    if (h == INVALID_HANDLE_VALUE || !CloseHandle(h)) {
        errno = h == INVALID_HANDLE_VALUE ? EBADF : map_win32_error(GetLastError());
        return -1;
    }
    return 0;
}

VELL_API int wfax_read(int, void*, int) {
    errno = ENXIO;
    return -1;
}

VELL_API int wfax_write(int, const void*, int) {
    errno = ENXIO;
    return -1;
}

VELL_API int wfax_ioctl(int handle, int command, void* arg) {
    WfaxIoctlBlock block{command, arg, 0};
    errno = 0;
    DWORD returned = 0;
    if (DeviceIoControl(device_of(handle), kWfaxIoctl, &block, sizeof block, &block, sizeof block, &returned, nullptr))
        errno = block.err;
    else
        errno = map_win32_error(GetLastError());
    return errno ? -1 : 0;
}

VELL_API int _wh_ioctl(VellLine* line, int command, void* arg) {
    int max = line->config.max_timeout;
    bool applied = false;
    if (max > 0 && arg) {
        switch (command) {
        case WFAX_AWAIT_INTERRUPT: {
            auto* r = static_cast<WfaxEventRequest*>(arg);
            if (r->wait) {
                command = WFAX_AWAIT_INTERRUPT_TIMEOUT;
                r->timeout = max;
                applied = true;
            }
            break;
        }
        case WFAX_DRAIN:
        case WFAX_FILL:
        case WFAX_FLUSH: {
            auto* r = static_cast<WfaxTransferRequest*>(arg);
            bool flush = command == WFAX_FLUSH;
            bool wants = command == WFAX_FILL || r->wait;
            if (wants && (flush || r->timeout <= 0)) {
                r->timeout = max;
                applied = true;
            }
            break;
        }
        case WFAX_SEND_CMD_SYNC: {
            auto* r = static_cast<WfaxCommandRequest*>(arg);
            if (r->wait && r->timeout <= 0) {
                r->timeout = max;
                applied = true;
            }
            break;
        }
        default: break;
        }
    }
    int rc = wfax_ioctl(line->fd, command, arg);
    int err = errno;
    if (rc != 0 && err != EINTR) {
        line->Line_state = LS_IDLE;
        if (line->Ioctl_errno == 0) line->Ioctl_errno = err;
        line->Disconnect = HNG_IOCTL_ERROR;
    }
    if (applied && line->Disconnect == 0) {
        bool expired = false;
        switch (command) {
        case WFAX_AWAIT_INTERRUPT_TIMEOUT: {
            auto* r = static_cast<WfaxEventRequest*>(arg);
            expired = !r->present && !r->alert && err != EINTR;
            break;
        }
        case WFAX_DRAIN:
        case WFAX_FILL:
        case WFAX_FLUSH: expired = static_cast<WfaxTransferRequest*>(arg)->timeout < 0; break;
        case WFAX_SEND_CMD_SYNC: expired = static_cast<WfaxCommandRequest*>(arg)->timeout < 0; break;
        default: break;
        }
        if (expired) {
            line->Line_state = LS_IDLE;
            line->Disconnect = HNG_MAX_TIMEOUT;
        }
    }
    errno = err;
    return rc;
}

VELL_API void _wh_p_e(VellLine* line, const char* name) {
    int err = errno;
    trace_always(line, "ioctl %s: %s", name, errno_text(err));
    errno = err;
}

VELL_API void _wh_set_direction(VellLine* line, int value) {
    int16_t word = static_cast<int16_t>(value);
    if (_wh_ioctl(line, WFAX_SET_DIRECTION, &word) != 0) _wh_p_e(line, "SET_DIRECTION");
}

VELL_API void _wh_set_sync_ints(VellLine* line, int value) {
    int16_t word = static_cast<int16_t>(value);
    if (_wh_ioctl(line, WFAX_SYNC_INTRS, &word) != 0) _wh_p_e(line, "SYNC_INTRS");
}
