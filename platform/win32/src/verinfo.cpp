// Version resources of host files. A file's resource is the fixed block found at a 4-byte aligned
// offset by its signature (as a linker lays it out inside the file); the version calls hand back
// that block only.
#include <cstring>
#include <fstream>

#include "internal.h"

namespace plat::win32::detail {
namespace {

// Guards the two failure settings below; the file search runs without it.
std::mutex g_mutex;
DWORD g_read_error = 0;
unsigned g_read_failures = 0;

// Reading stops at 64 MiB, so a block that lies beyond that point is not found.
constexpr size_t kLargestFile = 64u << 20;

// The fixed block of the file at `path`, when it has one.
bool find_block(LPCSTR path, VS_FIXEDFILEINFO& block) {
    if (!path) return false;
    std::ifstream in(host_path(path), std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes;
    bytes.reserve(4096);
    char c;
    while (bytes.size() < kLargestFile && in.get(c)) bytes.push_back(c);
    // The bound is written as a sum because bytes.size() - sizeof block would wrap around for a
    // file shorter than the block. A 20-byte file never enters the loop.
    for (size_t at = 0; at + sizeof block <= bytes.size(); at += 4) {
        DWORD signature;
        // Copied out rather than read through a cast pointer, since the buffer holds plain chars.
        std::memcpy(&signature, bytes.data() + at, sizeof signature);
        // The first match wins; later signatures in the file are not looked at.
        if (signature != VS_FFI_SIGNATURE) continue;
        std::memcpy(&block, bytes.data() + at, sizeof block);
        return true;
    }
    return false;
}

}  // namespace

// Drops failures that were requested but not yet used up, so they cannot reach a later test.
void reset_version_reads() {
    std::lock_guard lock(g_mutex);
    g_read_error = 0;
    g_read_failures = 0;
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

// Builds a block that find_block recognises once it is written at a 4-byte aligned file offset.
// Fields not set here stay zero.
std::vector<uint8_t> version_resource(const WORD (&file)[4], const WORD (&product)[4]) {
    VS_FIXEDFILEINFO block{};
    block.dwSignature = VS_FFI_SIGNATURE;
    block.dwStrucVersion = VS_FFI_STRUCVERSION;
    // Two 16-bit parts share one DWORD, the first in the high half: 4 and 3 become 0x00040003.
    // DWORD{} widens the value first, so the shift is done unsigned.
    block.dwFileVersionMS = DWORD{file[0]} << 16 | file[1];
    block.dwFileVersionLS = DWORD{file[2]} << 16 | file[3];
    block.dwProductVersionMS = DWORD{product[0]} << 16 | product[1];
    block.dwProductVersionLS = DWORD{product[2]} << 16 | product[3];
    block.dwFileOS = 0x40004;  // NT, 32-bit
    block.dwFileType = 3;      // driver
    std::vector<uint8_t> out(sizeof block);
    std::memcpy(out.data(), &block, sizeof block);
    return out;
}

// The next `count` calls of GetFileVersionInfoA fail with `error`. A new request replaces what is
// left of the previous one.
void fail_version_read(DWORD error, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_read_error = error;
    g_read_failures = count;
}

}  // namespace plat::win32

extern "C" {

// A null path, an unreadable file and a file without a block all end in the same error. Requested
// read failures neither affect this call nor are used up by it.
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
    if (handle) *handle = 0;
    VS_FIXEDFILEINFO block;
    if (!find_block(path, block)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return sizeof block;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) {
    {
        // Runs before the arguments are looked at, so a call with a bad buffer uses up a requested
        // failure too. The inner scope releases the lock before the file is read.
        std::lock_guard lock(g_mutex);
        if (g_read_failures) {
            --g_read_failures;
            SetLastError(g_read_error);
            return FALSE;
        }
    }
    VS_FIXEDFILEINFO block;
    // Checked before the file is opened, so a short buffer is reported even when the file is
    // missing. A larger buffer is accepted, and its tail is left untouched.
    if (!data || size < sizeof block) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!find_block(path, block)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    std::memcpy(data, &block, sizeof block);
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR sub_block, LPVOID* value, PUINT size) {
    // Only the root query, a single backslash, has an answer; string tables and translations are
    // not held in the block.
    if (!block || !sub_block || !value || !size || std::strcmp(sub_block, "\\") != 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    DWORD signature;
    // No length comes with the block, so the caller must pass at least a whole VS_FIXEDFILEINFO.
    // The returned pointer refers into that same memory and lives no longer than it does.
    std::memcpy(&signature, block, sizeof signature);
    if (signature != VS_FFI_SIGNATURE) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *value = const_cast<LPVOID>(block);
    *size = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // extern "C"
