// The fax device provider: its reading of the shared line records (96 records of 552 bytes in the
// mapping the telephony provider creates) and its device-specific requests, completed through its
// per-line named event or the service's completion routine.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "sim/telephony.h"

namespace sim::telephony {
namespace {

constexpr char kMappingName[] = "WrenhollowTSPSharedMemory";
constexpr int kUnits = 96;
// The fields that record() reads fill this size exactly: the text at 12 takes 22 bytes and ends at
// 34, the 257 two-byte units end at 548, and the last integer ends at 552.
constexpr size_t kRecordBytes = 552;

int32_t int_at(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

FaxProvider::~FaxProvider() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
}

bool FaxProvider::open() {
    mapping_ = OpenFileMappingA(FILE_MAP_READ, FALSE, kMappingName);
    if (!mapping_) return false;
    view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    return view_ != nullptr;
}

// Without a view, or for a unit outside 0 to 95, the result is a default record, which looks the
// same as a mapped one holding zeros.
LineRecord FaxProvider::record(int unit) const {
    LineRecord r;
    if (!view_ || unit < 0 || unit >= kUnits) return r;
    const uint8_t* p = view_ + static_cast<size_t>(unit) * kRecordBytes;
    r.status_class = int_at(p + 4);
    r.status_code = int_at(p + 8);
    // The provider reads without a lock: each text is taken only up to the end of its field.
    const char* id = reinterpret_cast<const char*>(p + 12);
    r.remote_id.assign(id, strnlen(id, 22));
    for (size_t i = 0; i < 257; ++i) {
        char16_t c;
        std::memcpy(&c, p + 34 + 2 * i, sizeof c);
        if (!c) break;
        r.routing_info += c;
    }
    r.pages = int_at(p + 548);
    return r;
}

Reply FaxProvider::request(Service& service, int line, const Request& r) {
    uint8_t block[568] = {};
    auto put = [&](size_t at, uint32_t v) { std::memcpy(block + at, &v, sizeof v); };
    auto text = [&](size_t at, size_t room, const std::string& t) { std::memcpy(block + at, t.data(), std::min(room, t.size())); };
    put(0, r.type);
    // The result is read back from here, so 0xFFFFFFFF in the reply normally means that the
    // provider wrote nothing.
    put(4, 0xFFFFFFFF);
    put(8, r.use_event);
    put(12, r.event_line);
    if (r.type == 1) {
        text(24, 260, r.path);
        text(284, 284, r.mode);
    } else {
        text(24, 50, r.sender);
        text(74, 50, r.local_id);
        put(124, r.header);
        put(564, r.delete_temp);
    }
    HANDLE event = nullptr;
    if (r.use_event && r.make_event) {
        std::string name = "WrenhollowEventForLine" + std::to_string(r.event_line);
        // The event has to exist before the request goes out, so that it can be found by name,
        // such as WrenhollowEventForLine3 for event_line 3. Manual reset keeps a signal set until
        // the check below.
        event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    }
    Reply out;
    out.returned = service.dev_specific(line, block, sizeof block);
    std::memcpy(&out.result, block + 4, 4);
    std::memcpy(&out.device_id_base, block + 16, 4);
    // A positive return is the request's ID; zero or an error matches no completion. The log is
    // looked at once, without waiting, so a later completion leaves completed false.
    for (auto& c : service.completions())
        if (out.returned > 0 && c.request == static_cast<DRV_REQUESTID>(out.returned)) {
            out.completed = true;
            out.completion = c.result;
        }
    if (event) {
        out.signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        CloseHandle(event);
    }
    return out;
}

// Passing the message count taken before a request as `after` leaves older transfers out; a value
// past the end finds nothing.
bool FaxProvider::transfer_ended(const Service& service, int line, size_t after) {
    auto m = service.messages();
    for (size_t i = after; i < m.size(); ++i)
        if (m[i].line == line && m[i].message == LINE_CALLDEVSPECIFIC && m[i].p1 == 1) return true;
    return false;
}

std::string FaxProvider::describe(int unit, const LineRecord& r) {
    std::string routing;
    // Each unit beyond ASCII turns into one question mark, so a surrogate pair shows as two.
    for (char16_t c : r.routing_info) routing += c < 0x80 ? static_cast<char>(c) : '?';
    char text[400];
    std::snprintf(text, sizeof text, "record %d: status %d/%d remote \"%s\" routing \"%s\" pages %d", unit,
                  r.status_class, r.status_code, r.remote_id.c_str(), routing.c_str(), r.pages);
    return text;
}

}  // namespace sim::telephony
