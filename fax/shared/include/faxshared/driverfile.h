// The board driver file as the fax stack's user-mode plug-ins find it: below the Windows directory,
// with the product version of its version resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/system.h"
#include "win32/verinfo.h"

namespace fax_shared {

// The Windows directory, "\" and `relative`; false when the Windows directory is not known.
inline bool in_windows_dir(const std::string& relative, std::string& path) {
    char windows[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return false;
    path = std::string(windows, n) + "\\" + relative;
    return true;
}

enum class VersionInfo { absent, unreadable, read };
// The four 16-bit parts of the file's product version (major, minor, build, revision).
inline VersionInfo read_product_version(const std::string& path, WORD version[4]) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size) return VersionInfo::absent;
    std::vector<uint8_t> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO))
        return VersionInfo::unreadable;
    version[0] = HIWORD(fixed->dwProductVersionMS);
    version[1] = LOWORD(fixed->dwProductVersionMS);
    version[2] = HIWORD(fixed->dwProductVersionLS);
    version[3] = LOWORD(fixed->dwProductVersionLS);
    return VersionInfo::read;
}

}  // namespace fax_shared
