// The version gate: a board driver already in the system that is older than 4.3.1 stops the install.
#include "quennet/src/quennet.h"

namespace quennet {
namespace {

constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\wfax";
constexpr char kSystemRoot[] = "\\SystemRoot\\";
constexpr WORD kOldest[3] = {4, 3, 1};

enum class Driver { current, old, unreadable };

Driver classify(const std::string& path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size) return Driver::unreadable;
    std::vector<uint8_t> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO))
        return Driver::unreadable;
    // major.minor.build; the fourth part does not count.
    const WORD version[3] = {HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                             HIWORD(fixed->dwProductVersionLS)};
    for (int i = 0; i < 3; ++i)
        if (version[i] != kOldest[i]) return version[i] < kOldest[i] ? Driver::old : Driver::current;
    return Driver::current;
}

}  // namespace

DWORD check_driver_version() {
    std::string image;
    if (!read_machine_string(kServiceKey, "ImagePath", 200, image)) return NO_ERROR;
    if (image.compare(0, sizeof kSystemRoot - 1, kSystemRoot) == 0) image.erase(0, sizeof kSystemRoot - 1);
    char windows[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return NO_ERROR;
    std::string path = std::string(windows, n) + "\\" + image;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return NO_ERROR;
    switch (classify(path)) {
    case Driver::current: return NO_ERROR;
    case Driver::old: report(kUpgraded); [[fallthrough]];
    case Driver::unreadable: report(kOldDriverHalted); return ERROR_GEN_FAILURE;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace quennet
