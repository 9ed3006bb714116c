// The event log: sources opened by name and every entry reported through them.
#include <vector>

#include "internal.h"

namespace plat::win32::detail {
namespace {

// Records reported events in memory so that they can be read back. Registering a source creates a
// handle carrying its name, ReportEventA copies that name and the event's data into the log, and
// deregistering closes the handle. The log and the count of open sources share one mutex, and
// entries remain after their source is closed.
std::mutex g_mutex;
std::vector<EventRecord> g_log;
size_t g_open = 0;

struct Source : Object {
    std::string name;
    std::string describe() const override { return "event source \"" + name + "\""; }
};

}  // namespace

void reset_event_log() {
    std::lock_guard lock(g_mutex);
    g_log.clear();
    g_open = 0;
}

}  // namespace plat::win32::detail

using namespace plat::win32;
using namespace plat::win32::detail;

namespace plat::win32 {

std::vector<EventRecord> event_log() {
    std::lock_guard lock(g_mutex);
    return g_log;
}

size_t open_event_sources() {
    std::lock_guard lock(g_mutex);
    return g_open;
}

}  // namespace plat::win32

extern "C" {

HANDLE WINAPI RegisterEventSourceA(LPCSTR server, LPCSTR source) {
    // Only the local machine is served: server must be null or empty.
    if ((server && *server) || !source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<Source>();
    s->name = source;
    std::lock_guard lock(g_mutex);
    ++g_open;
    return insert_handle(s);
}

BOOL WINAPI ReportEventA(HANDLE log, WORD type, WORD category, DWORD event_id, PVOID, WORD string_count, DWORD,
                         LPCSTR* strings, LPVOID) {
    auto source = lookup_as<Source>(log);
    // Missing strings with a nonzero count are reported as ERROR_INVALID_HANDLE too.
    if (!source || (string_count && !strings)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    EventRecord record{source->name, type, category, event_id, {}};
    // A null entry is stored as an empty string, so the later strings keep their positions.
    for (WORD i = 0; i < string_count; ++i) record.strings.emplace_back(strings[i] ? strings[i] : "");
    std::lock_guard lock(g_mutex);
    g_log.push_back(std::move(record));
    return TRUE;
}

BOOL WINAPI DeregisterEventSource(HANDLE log) {
    if (!lookup_as<Source>(log)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(g_mutex);
        // Reached only for a handle that is a source, so a wrong handle leaves the count alone.
        --g_open;
    }
    return CloseHandle(log);
}

}  // extern "C"
