// What the fax stack's user-mode plug-ins read from the board installation, made from a fuzz input:
// a registry value of any type and bytes (or none), and the board driver file below a scratch
// Windows directory of this process.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "input.h"
#include "nt/registry.h"
#include "plat/nt.h"

namespace fuzz {

// The scratch Windows directory, with System32\drivers, made once per process.
inline const std::filesystem::path& faxstack_scratch(const char* prefix) {
    static const std::filesystem::path dir = [prefix] {
        auto d = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "System32" / "drivers");
        return d;
    }();
    return dir;
}

inline void registry_value(Input& in, const std::string& key, const char* name) {
    uint8_t kind = in.u8();
    if (kind % 4 == 0) return;
    ULONG type = kind % 4 == 3 ? in.u8() % 12 : REG_SZ;
    auto bytes = in.bytes(in.u16() % 600);
    plat::nt::registry_set(key, name, type, bytes);
}

// Up to 511 bytes of the input as the board driver file.
inline void driver_file(Input& in, const std::filesystem::path& windows) {
    auto file = in.bytes(in.u16() % 512);
    std::ofstream(windows / "System32" / "drivers" / "wfax.sys", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace fuzz
