// The fax device provider's reading of the shared line records: 96 records of 552 bytes in the
// mapping the telephony provider creates.
#include <cstdio>
#include <cstring>

#include "sim/telephony.h"

namespace sim::telephony {
namespace {

constexpr char kMappingName[] = "WrenhollowTSPSharedMemory";
constexpr int kUnits = 96;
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

std::string FaxProvider::describe(int unit, const LineRecord& r) {
    std::string routing;
    for (char16_t c : r.routing_info) routing += c < 0x80 ? static_cast<char>(c) : '?';
    char text[400];
    std::snprintf(text, sizeof text, "record %d: status %d/%d remote \"%s\" routing \"%s\" pages %d", unit,
                  r.status_class, r.status_code, r.remote_id.c_str(), routing.c_str(), r.pages);
    return text;
}

}  // namespace sim::telephony
