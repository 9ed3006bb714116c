// Values of the board software's keys, read into fixed buffers as the installer left them.
#include "quennet/src/quennet.h"

namespace quennet {

bool read_machine_string(const char* key, const char* value, DWORD room, std::string& out) {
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

}  // namespace quennet
