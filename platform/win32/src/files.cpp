// Host files opened by CreateFileA (absolute paths), writes to them, their attributes, short path
// names, the Windows directory and the environment.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "internal.h"

namespace plat::win32::detail {
namespace {

struct FileObject : Object {
    std::string path;
    FILE* file = nullptr;
    std::string describe() const override { return "file \"" + path + "\""; }
    void on_close() override {
        if (file) std::fclose(file);
        file = nullptr;
    }
    ~FileObject() override { on_close(); }
};

std::mutex g_mutex;
std::string g_windows_dir;

bool exists(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

// Copies `text` with its terminator when it fits: the length without it, else the size it needs.
DWORD copy_out(const std::string& text, LPSTR out, DWORD size) {
    if (!out || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

std::string host_path(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

void reset_files() {
    std::lock_guard lock(g_mutex);
    g_windows_dir.clear();
}

HANDLE open_file(LPCSTR name, DWORD disposition) {
    if (name[0] != '/') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const char* mode = nullptr;
    switch (disposition) {
    case CREATE_ALWAYS: mode = "wb"; break;
    case OPEN_EXISTING: mode = exists(name) ? "r+b" : nullptr; break;
    case OPEN_ALWAYS: mode = "ab"; break;
    case CREATE_NEW: mode = exists(name) ? nullptr : "wb"; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    FILE* f = mode ? std::fopen(name, mode) : nullptr;
    if (!f) {
        SetLastError(disposition == CREATE_NEW && exists(name) ? ERROR_ALREADY_EXISTS
                     : errno == EACCES                       ? ERROR_ACCESS_DENIED
                                                             : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<FileObject>();
    object->path = name;
    object->file = f;
    return insert_handle(object);
}

bool write_file(HANDLE handle, const void* data, size_t size) {
    auto f = lookup_as<FileObject>(handle);
    if (!f || !f->file) return false;
    bool ok = std::fwrite(data, 1, size, f->file) == size;
    std::fflush(f->file);
    return ok;
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

void set_windows_dir(const std::string& dir) {
    std::lock_guard lock(g_mutex);
    g_windows_dir = dir;
}

}  // namespace plat::win32

extern "C" {

UINT WINAPI GetWindowsDirectoryA(LPSTR out, UINT size) {
    std::lock_guard lock(g_mutex);
    if (g_windows_dir.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return copy_out(g_windows_dir, out, size);
}

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    struct stat st {};
    if (!path || stat(host_path(path).c_str(), &st) != 0) {
        SetLastError(path ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (overlapped || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!write_file(file, data, size)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (written) *written = size;
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    for (LPCWSTR c = name; *c; ++c) {
        if (*c > 0xFF) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        path += static_cast<char>(*c);
    }
    if (std::remove(path.c_str()) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetShortPathNameA(LPCSTR path, LPSTR short_path, DWORD size) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!exists(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return copy_out(path, short_path, size);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR out, DWORD size) {
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return copy_out(value, out, size);
}

// "%NAME%" is replaced by the variable's value; an unknown name stays as written. The result counts
// its terminator.
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR text, LPSTR out, DWORD size) {
    if (!text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string result;
    for (const char* p = text; *p;) {
        const char* end = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
        const char* value = end ? std::getenv(std::string(p + 1, end).c_str()) : nullptr;
        if (value) {
            result += value;
            p = end + 1;
        } else {
            result += *p++;
        }
    }
    if (out && size >= result.size() + 1) std::memcpy(out, result.c_str(), result.size() + 1);
    return static_cast<DWORD>(result.size() + 1);
}

}  // extern "C"
