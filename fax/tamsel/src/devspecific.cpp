// The fax device provider's requests on a line: open and close the job's TIFF file, start a send
// or a receive, alert a running transfer, publish the call status. Each request is completed
// through the provider's named event or the telephony completion routine.
#include <cstdio>
#include <cstdlib>

#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

// The request block, as the fax device provider lays it out.
constexpr DWORD kRequestBytes = 568;
constexpr size_t kType = 0, kResult = 4, kUseEvent = 8, kEventLine = 12, kDeviceIdBase = 16;
constexpr size_t kPath = 24, kPathBytes = 260, kMode = 284, kSender = 24, kLocalId = 74, kHeader = 124;
constexpr size_t kDeleteTemp = 564;
enum Type : uint32_t { kOpen = 1, kClose = 2, kSend = 3, kReceive = 4, kAlert = 5, kPublish = 6 };

uint32_t get32(const uint8_t* block, size_t at) {
    uint32_t v;
    std::memcpy(&v, block + at, sizeof v);
    return v;
}
void put32(uint8_t* block, size_t at, uint32_t v) { std::memcpy(block + at, &v, sizeof v); }

// The event name "...%d" of the request's line, or the fixed name when it cannot be formed.
void signal_event(uint32_t event_line) {
    char name[260];
    int n = std::snprintf(name, sizeof name, "WrenhollowEventForLine%d", static_cast<int>(event_line));
    if (n < 0 || n >= static_cast<int>(sizeof name)) std::snprintf(name, sizeof name, "WrenhollowEventForLineERROR");
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, TRUE, name);
    if (!event) return;
    SetEvent(event);
    CloseHandle(event);
}

// The open request; the completion code.
LONG open_file(TspLine* line, uint8_t* block) {
    // The open handle may be a transfer's: a second open is refused rather than losing it.
    if (line->tiff) {
        put32(block, kResult, 1);
        return 0;
    }
    const char* path = reinterpret_cast<const char*>(block + kPath);
    const char* mode = reinterpret_cast<const char*>(block + kMode);
    // Both texts come from outside: each must end inside its field.
    if (strnlen(path, kPathBytes - 1) == kPathBytes - 1 || strnlen(mode, kRequestBytes - kMode) == kRequestBytes - kMode) {
        put32(block, kResult, 1);
        return 0;
    }
    std::memcpy(line->file_path, path, std::strlen(path) + 1);
    char temp[260];
    const char* name = path;
    if (line->line_type == 4 && std::strcmp(mode, "w") == 0) {
        if (std::snprintf(temp, sizeof temp, "%s.temp", line->file_path) >= static_cast<int>(sizeof temp)) {
            put32(block, kResult, 1);
            report_event(kFaxRequest, MSG_TEMP_NAME, {1});
            return LINEERR_INVALPARAM;
        }
        name = temp;
    }
    VellTiffArgs a{};
    a.path = const_cast<char*>(name);
    a.mode = const_cast<char*>(mode);
    line->tiff = kestra()->TiffOpen(&a);
    if (!line->tiff) put32(block, kResult, 1);
    return 0;
}

void close_file(TspLine* line, uint8_t* block) {
    if (!line->tiff) {
        put32(block, kResult, 1);
        return;
    }
    VellTiffArgs a{};
    a.tiff = line->tiff;
    put32(block, kResult, static_cast<uint32_t>(kestra()->TiffClose(&a)));
    line->tiff = nullptr;
    if (line->line_type == 4 && get32(block, kDeleteTemp) == 4) {
        WCHAR temp[265];
        size_t n = 0;
        for (; line->file_path[n] && n < 259; ++n) temp[n] = static_cast<unsigned char>(line->file_path[n]);
        for (char c : {'.', 't', 'e', 'm', 'p', '\0'}) temp[n++] = static_cast<WCHAR>(c);
        DeleteFileW(temp);
    }
}

void start(TspLine* line, uint8_t* block, LPTHREAD_START_ROUTINE thread) {
    if (!line->tiff) {
        put32(block, kResult, 1);
        return;
    }
    auto* copy = static_cast<TransferBlock*>(std::calloc(1, sizeof(TransferBlock)));
    if (!copy) {
        report_event(kSystemFailure, MSG_MEMORY);
        put32(block, kResult, 1);
        return;
    }
    copy->line = line;
    std::memcpy(copy->sender, block + kSender, 50);
    std::memcpy(copy->local_id, block + kLocalId, 50);
    copy->header = get32(block, kHeader);
    if (!start_transfer(line, thread, copy)) std::free(copy);
}

}  // namespace
}  // namespace tamsel

using namespace tamsel;

extern "C" {

LONG TSPI_lineDevSpecific(DRV_REQUESTID request, HDRVLINE handle, DWORD, HDRVCALL, LPVOID params, DWORD size) {
    TspLine* line = find_line(handle);
    if (!line) return LINEERR_INVALLINEHANDLE;
    // The block comes from the fax device provider: nothing is read or written past its size.
    if (!params || size < kRequestBytes) return LINEERR_INVALPOINTER;
    auto* block = static_cast<uint8_t*>(params);
    LineLock held(line);
    try {
        held.take();
        put32(block, kDeviceIdBase, provider().device_id_base);
        put32(block, kResult, 0);
        LONG code = 0;
        uint32_t type = get32(block, kType);
        switch (type) {
        case kOpen: code = open_file(line, block); break;
        case kClose: close_file(line, block); break;
        case kSend: start(line, block, send_thread); break;
        case kReceive: start(line, block, receive_thread); break;
        case kAlert:
            if (line->state == 6) alert(line);
            break;
        case kPublish: publish(line); break;
        default:
            put32(block, kResult, 1);
            code = LINEERR_OPERATIONUNAVAIL;
            report_event(kFaxRequest, MSG_UNKNOWN_REQUEST, {type});
        }
        if (get32(block, kUseEvent))
            signal_event(get32(block, kEventLine));
        else
            complete(request, code);
        return static_cast<LONG>(request);
    } catch (...) {
        return LINEERR_OPERATIONFAILED;
    }
}

}  // extern "C"
