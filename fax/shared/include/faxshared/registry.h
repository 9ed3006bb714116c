// Registry work the fax stack's user-mode plug-ins share: a text value of the local machine read
// into a fixed room as the board installation left it, and a key removed with everything below it.
#pragma once

#include <string>
#include <vector>

#include "win32/registry.h"

namespace fax_shared {

// A REG_SZ or REG_EXPAND_SZ value read into a buffer of `room` bytes; false when the key or value is
// missing, of another type or longer than the room.
inline bool read_machine_string(const char* key, const char* value, DWORD room, std::string& out) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    std::vector<char> buffer(room + 1, 0);
    DWORD type = 0, size = room;
    LSTATUS e = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
    RegCloseKey(k);
    if (e != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The stored text need not carry its terminator: stop at the first one or at what was read.
    size_t n = 0;
    while (n < size && n < room && buffer[n]) ++n;
    out.assign(buffer.data(), n);
    return true;
}

// Removes `name` below `parent`, first subkey first, then the key itself: ERROR_SUCCESS, or the
// error of the open or of the first removal that failed.
inline LSTATUS delete_key_tree(HKEY parent, const char* name) {
    HKEY key = nullptr;
    if (LSTATUS e = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key); e != ERROR_SUCCESS) return e;
    char sub[MAX_PATH];
    DWORD size = sizeof sub;
    LSTATUS result = ERROR_SUCCESS;
    while (RegEnumKeyExA(key, 0, sub, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        // A subkey that will not go would be found first again for ever.
        if ((result = delete_key_tree(key, sub)) != ERROR_SUCCESS) break;
        size = sizeof sub;
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? RegDeleteKeyA(parent, name) : result;
}

}  // namespace fax_shared
