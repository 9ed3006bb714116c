// Named, paging-file backed file mappings, and security descriptors made from their string form,
// which a mapping keeps so that a test can read who may reach it.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "internal.h"

namespace plat::win32::detail {
namespace {

constexpr uint32_t kDescriptorMagic = 0x53444431;  // "SDD1"

// What ConvertStringSecurityDescriptorToSecurityDescriptorA hands out: the checked text.
struct Descriptor {
    uint32_t magic;
    char text[1];
};

bool known_sid(const std::string& s) {
    static const std::set<std::string> sids{"SY", "BA", "WD", "NS", "LS", "AU", "BU", "CO"};
    return sids.count(s) != 0;
}

bool known_rights(const std::string& s) {
    static const std::set<std::string> rights{"GA", "GR", "GW", "GX", "GRGW", "GRGX", "GRGWGX"};
    return rights.count(s) != 0;
}

// "A;;rights;;;sid" or "D;;rights;;;sid".
bool valid_ace(const std::string& ace) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t i = 0; i <= ace.size(); ++i)
        if (i == ace.size() || ace[i] == ';') {
            f.push_back(ace.substr(start, i - start));
            start = i + 1;
        }
    return f.size() == 6 && (f[0] == "A" || f[0] == "D") && f[1].empty() && known_rights(f[2]) && f[3].empty() &&
           f[4].empty() && known_sid(f[5]);
}

// Owner, group and a discretionary list of ACEs, blanks allowed between ACEs.
bool valid_sddl(const std::string& s) {
    size_t i = 0;
    auto sid_after = [&](const char* tag) {
        if (s.compare(i, 2, tag) != 0) return false;
        std::string sid = s.substr(i + 2, 2);
        i += 4;
        return known_sid(sid);
    };
    if (!sid_after("O:") || !sid_after("G:") || s.compare(i, 2, "D:") != 0) return false;
    i += 2;
    bool any = false;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = s.find(')', i);
        if (s[i] != '(' || end == std::string::npos || !valid_ace(s.substr(i + 1, end - i - 1))) return false;
        i = end + 1;
        any = true;
    }
    return any;
}

struct Mapping : Object {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string security;
    bool inheritable = false;
    std::string describe() const override { return "file mapping \"" + name + "\""; }
};

struct Failure {
    DWORD error = 0;
    unsigned count = 0;
    bool take() {
        if (!count) return false;
        --count;
        SetLastError(error);
        return true;
    }
};

std::mutex g_mutex;
std::map<std::string, std::weak_ptr<Mapping>> g_named;
std::map<const void*, std::shared_ptr<Mapping>> g_views;
Failure g_fail_create, g_fail_view;

std::shared_ptr<Mapping> named(const std::string& name) {
    auto it = g_named.find(name);
    return it == g_named.end() ? nullptr : it->second.lock();
}

}  // namespace

void reset_mappings() {
    std::lock_guard lock(g_mutex);
    g_named.clear();
    g_views.clear();
    g_fail_create = g_fail_view = Failure{};
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

bool mapping_exists(const std::string& name) {
    std::lock_guard lock(g_mutex);
    return named(name) != nullptr;
}

std::vector<uint8_t> mapping_bytes(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto m = named(name);
    return m ? m->bytes : std::vector<uint8_t>{};
}

std::string mapping_security(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto m = named(name);
    return m ? m->security : std::string();
}

bool mapping_inheritable(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto m = named(name);
    return m && m->inheritable;
}

void fail_mapping(DWORD error, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_fail_create = Failure{error, count};
}

void fail_map_view(DWORD error, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_fail_view = Failure{error, count};
}

}  // namespace plat::win32

extern "C" {

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                                 PSECURITY_DESCRIPTOR* descriptor, PULONG size) {
    if (!text || !descriptor || revision != SDDL_REVISION_1 || !valid_sddl(text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t length = std::strlen(text);
    auto* d = static_cast<Descriptor*>(std::calloc(1, sizeof(Descriptor) + length));
    if (!d) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    d->magic = kDescriptorMagic;
    std::memcpy(d->text, text, length + 1);
    *descriptor = d;
    if (size) *size = static_cast<ULONG>(sizeof(Descriptor) + length);
    return TRUE;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD size_high,
                                 DWORD size_low, LPCSTR name) {
    std::string security_text;
    if (security && security->lpSecurityDescriptor) {
        auto* d = static_cast<const Descriptor*>(security->lpSecurityDescriptor);
        if (d->magic != kDescriptorMagic) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        security_text = d->text;
    }
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || size_high || !size_low) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Mapping> mapping;
    bool existed = false;
    {
        std::lock_guard lock(g_mutex);
        if (g_fail_create.take()) return nullptr;
        if (name) mapping = named(name);
        existed = mapping != nullptr;
        if (!mapping) {
            mapping = std::make_shared<Mapping>();
            mapping->name = name ? name : "";
            mapping->bytes.assign(size_low, 0);
            mapping->security = security_text;
            mapping->inheritable = security && security->bInheritHandle;
            if (name) g_named[name] = mapping;
        }
    }
    HANDLE h = insert_handle(mapping);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE WINAPI OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    std::shared_ptr<Mapping> mapping;
    {
        std::lock_guard lock(g_mutex);
        mapping = name ? named(name) : nullptr;
    }
    if (!mapping) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return insert_handle(mapping);
}

LPVOID WINAPI MapViewOfFile(HANDLE handle, DWORD, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
    auto mapping = lookup_as<Mapping>(handle);
    if (!mapping || offset_high || offset_low || bytes > mapping->bytes.size()) {
        SetLastError(mapping ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    if (g_fail_view.take()) return nullptr;
    void* view = mapping->bytes.data();
    // A second view of the same mapping is the same memory: it keeps one entry.
    g_views[view] = mapping;
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID view) {
    std::lock_guard lock(g_mutex);
    if (!g_views.erase(view)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
