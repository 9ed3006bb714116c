// The platform kind and the named mapping of line records the fax device provider reads.
#include <cstring>

#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

// Generic read for the fax service's account, everything for the system; on the other kinds the
// fax service runs elsewhere and every user may read.
constexpr char kServerDescriptor[] = "O:SYG:SYD:(A;;GR;;;NS) (A;;GA;;;SY)";
constexpr char kWorkstationDescriptor[] = "O:BAG:BAD:(A;;GR;;;WD) (A;;GA;;;BA)";

}  // namespace

int os_kind() {
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    OSVERSIONINFOA plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    DWORD platform, major, minor;
    if (GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex))) {
        platform = ex.dwPlatformId, major = ex.dwMajorVersion, minor = ex.dwMinorVersion;
    } else if (GetVersionExA(&plain)) {
        platform = plain.dwPlatformId, major = plain.dwMajorVersion, minor = plain.dwMinorVersion;
    } else {
        return -2;
    }
    if (platform != VER_PLATFORM_WIN32_NT || major < 5) return -1;
    if (major > 5) return 5;
    return minor == 0 ? 2 : minor == 1 ? 3 : minor == 2 ? 4 : 5;
}

DWORD create_shared_records() {
    Provider& p = provider();
    int kind = os_kind();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const char* text = kind == 4 || kind == 5 ? kServerDescriptor : kWorkstationDescriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor, nullptr))
        return LINEERR_OPERATIONFAILED;
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, TRUE};
    p.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, kMappingBytes, kMappingName);
    LocalFree(descriptor);
    if (!p.mapping) return LINEERR_OPERATIONFAILED;
    p.records = static_cast<TspSharedLineRecord*>(MapViewOfFile(p.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!p.records) {
        CloseHandle(p.mapping);
        p.mapping = nullptr;
        return LINEERR_OPERATIONFAILED;
    }
    return 0;
}

void close_shared_records() {
    Provider& p = provider();
    if (p.records) UnmapViewOfFile(p.records);
    if (p.mapping) CloseHandle(p.mapping);
    p.records = nullptr;
    p.mapping = nullptr;
}

void publish(const TspLine* line) {
    Provider& p = provider();
    int unit = line->channel->unit;
    if (p.records && unit >= 0 && unit < kUnits)
        std::memcpy(&p.records[unit].call_status, &line->call_status, sizeof line->call_status);
}

}  // namespace tamsel
