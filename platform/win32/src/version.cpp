// The platform version GetVersionExA reports, set by a test.
#include <cstring>

#include "internal.h"

namespace plat::win32::detail {
namespace {

// The defaults are what reset_version restores. `ex_fails` refuses just the larger
// OSVERSIONINFOEXA, while `fails` refuses both structures.
struct Version {
    DWORD platform = VER_PLATFORM_WIN32_NT, major = 5, minor = 1;
    bool ex_fails = false, fails = false;
};
std::mutex g_mutex;
Version g_version;

}  // namespace

void reset_version() {
    std::lock_guard lock(g_mutex);
    g_version = Version{};
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

void set_os_version(DWORD platform, DWORD major, DWORD minor, bool ex_fails, bool fails) {
    std::lock_guard lock(g_mutex);
    g_version = Version{platform, major, minor, ex_fails, fails};
}

}  // namespace plat::win32

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    std::lock_guard lock(g_mutex);
    // The caller's size field tells which of the two structures it passed, so it must be set
    // before the call.
    bool ex = info && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
    // The null test comes first; the later operands read through `info`.
    if (!info || g_version.fails || (ex && g_version.ex_fails) ||
        (!ex && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Kept aside because the memset wipes the size field along with the rest.
    DWORD size = info->dwOSVersionInfoSize;
    std::memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwPlatformId = g_version.platform;
    info->dwMajorVersion = g_version.major;
    info->dwMinorVersion = g_version.minor;
    // Stays the same whichever version set_os_version chose.
    info->dwBuildNumber = 2600;
    return TRUE;
}

}  // extern "C"
