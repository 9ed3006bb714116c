// LoadLibraryA, GetProcAddress by name and by ordinal, FreeLibrary, message tables. Modules
// registered in-process come first, then the platform's own client libraries; otherwise "<name>.so"
// is loaded from the module directory with the dynamic loader.
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <list>
#include <map>
#include <set>

#include "internal.h"

namespace plat::win32::detail {
namespace {

struct Module {
    std::string name;
    std::string path;  // as the first LoadLibraryA named it
    void* library = nullptr;  // from dlopen; null for a registered module
    PWIN32_EXPORT_DIRECTORY exports = nullptr;
    PDLL_MAIN dll_main = nullptr;
    unsigned references = 0;
    bool thread_calls = true;
    PWIN32_MESSAGE_TABLE messages = nullptr;
    PWIN32_RESOURCE_TABLE resources = nullptr;
    bool system = false;
};

struct Registration {
    PWIN32_EXPORT_DIRECTORY exports;
    PDLL_MAIN dll_main;
    PWIN32_RESOURCE_TABLE resources;
};

std::recursive_mutex g_mutex;
std::map<std::string, Registration> g_registered;
std::list<Module> g_loaded;
std::string g_dir = "modules";
Module g_process_module{"", "", nullptr, nullptr, nullptr, 1, true, nullptr, nullptr, false};
std::set<std::string> g_hidden_modules;
std::set<std::string> g_hidden_exports;  // "<module key>!<function>"

PWIN32_EXPORT_DIRECTORY system_module(const std::string& key) {
    if (g_hidden_modules.count(key)) return nullptr;
    if (key == "tapi32") return &tapi32_exports;
    if (key == "winfax") return &winfax_exports;
    return nullptr;
}

// "C:\dir\Kestra.DLL" and "kestra" name the same module.
std::string module_key(std::string_view name) {
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string key = lower(name);
    for (const char* ext : {".dll", ".so"}) {
        size_t n = std::strlen(ext);
        if (key.size() > n && key.compare(key.size() - n, n, ext) == 0) key.resize(key.size() - n);
    }
    return key;
}

Module* find_loaded(const std::string& key) {
    for (auto& m : g_loaded)
        if (m.name == key) return &m;
    return nullptr;
}

Module* from_handle(HMODULE h) {
    if (h == &g_process_module) return &g_process_module;
    for (auto& m : g_loaded)
        if (&m == h) return &m;
    return nullptr;
}

}  // namespace

void reset_modules(bool keep_code) {
    std::lock_guard lock(g_mutex);
    for (auto& m : g_loaded)
        if (m.library && !keep_code) dlclose(m.library);
    g_loaded.clear();
    g_registered.clear();
    g_dir = "modules";
    g_hidden_modules.clear();
    g_hidden_exports.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

void register_module(const std::string& name, PWIN32_EXPORT_DIRECTORY exports, PDLL_MAIN dll_main,
                     PWIN32_RESOURCE_TABLE resources) {
    std::lock_guard lock(g_mutex);
    g_registered[module_key(name)] = Registration{exports, dll_main, resources};
}

bool thread_calls_enabled(const std::string& name) {
    std::lock_guard lock(g_mutex);
    Module* m = find_loaded(module_key(name));
    return m && m->thread_calls;
}

void hide_system_module(const std::string& name) {
    std::lock_guard lock(g_mutex);
    g_hidden_modules.insert(module_key(name));
}

void hide_system_export(const std::string& module, const std::string& function) {
    std::lock_guard lock(g_mutex);
    g_hidden_exports.insert(module_key(module) + "!" + function);
}

void set_module_dir(const std::string& dir) {
    std::lock_guard lock(g_mutex);
    g_dir = dir;
}

}  // namespace plat::win32

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    std::string key = module_key(name);
    if (Module* m = find_loaded(key)) {
        ++m->references;
        return m;
    }
    Module m;
    m.name = key;
    m.path = name;
    m.references = 1;
    if (auto it = g_registered.find(key); it != g_registered.end()) {
        m.exports = it->second.exports;
        m.dll_main = it->second.dll_main;
        m.resources = it->second.resources;
    } else if (PWIN32_EXPORT_DIRECTORY exports = system_module(key)) {
        m.exports = exports;
        m.system = true;
    } else {
        std::string path = g_dir + "/" + key + ".so";
        m.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m.library) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        m.exports = reinterpret_cast<PWIN32_EXPORT_DIRECTORY>(dlsym(m.library, WIN32_EXPORT_DIRECTORY_NAME));
        m.dll_main = reinterpret_cast<PDLL_MAIN>(dlsym(m.library, "DllMain"));
        m.messages = reinterpret_cast<PWIN32_MESSAGE_TABLE>(dlsym(m.library, WIN32_MESSAGE_TABLE_NAME));
        m.resources = reinterpret_cast<PWIN32_RESOURCE_TABLE>(dlsym(m.library, WIN32_RESOURCE_TABLE_NAME));
    }
    g_loaded.push_back(m);
    Module* loaded = &g_loaded.back();
    if (loaded->dll_main && !loaded->dll_main(loaded, DLL_PROCESS_ATTACH, nullptr)) {
        if (loaded->library) dlclose(loaded->library);
        g_loaded.pop_back();
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return loaded;
}

BOOL WINAPI FreeLibrary(HMODULE h) {
    std::lock_guard lock(g_mutex);
    Module* m = from_handle(h);
    if (!m || m == &g_process_module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--m->references) return TRUE;
    if (m->dll_main) m->dll_main(m, DLL_PROCESS_DETACH, nullptr);
    if (m->library) dlclose(m->library);
    g_loaded.remove_if([m](const Module& x) { return &x == m; });
    return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    std::lock_guard lock(g_mutex);
    if (!name) return &g_process_module;
    if (Module* m = find_loaded(module_key(name))) return m;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE h, LPCSTR name) {
    std::lock_guard lock(g_mutex);
    Module* m = from_handle(h);
    if (!m || !name) {
        SetLastError(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (m->system && !IS_INTRESOURCE(name) && g_hidden_exports.count(m->name + "!" + name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (m->exports) {
        for (const WIN32_EXPORT* e = m->exports(); e->Ordinal; ++e) {
            bool hit = IS_INTRESOURCE(name) ? e->Ordinal == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))
                                            : std::strcmp(e->Name, name) == 0;
            if (hit) return reinterpret_cast<FARPROC>(e->Address);
        }
    } else if (m->library && !IS_INTRESOURCE(name)) {
        if (void* p = dlsym(m->library, name)) return reinterpret_cast<FARPROC>(p);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID module, DWORD id, DWORD, LPSTR out, DWORD size, va_list*) {
    if (!(flags & FORMAT_MESSAGE_FROM_HMODULE) || !(flags & FORMAT_MESSAGE_IGNORE_INSERTS) || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(g_mutex);
    Module* m = from_handle(const_cast<HMODULE>(module));
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (m->messages)
        for (const WIN32_MESSAGE* e = m->messages(); e->Text; ++e) {
            if (e->Id != id) continue;
            size_t n = std::strlen(e->Text);
            if (n + 1 > size) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            std::memcpy(out, e->Text, n + 1);
            return static_cast<DWORD>(n);
        }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE h) {
    std::lock_guard lock(g_mutex);
    Module* m = from_handle(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m->thread_calls = false;
    return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE h, LPSTR out, DWORD size) {
    std::lock_guard lock(g_mutex);
    Module* m = h ? from_handle(h) : &g_process_module;
    if (!m || !out || !size) {
        SetLastError(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    size_t n = std::min<size_t>(m->path.size(), size - 1);
    std::memcpy(out, m->path.data(), n);
    out[n] = '\0';
    if (n < m->path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(n);
}

HRSRC WINAPI FindResourceA(HMODULE h, LPCSTR name, LPCSTR type) {
    std::lock_guard lock(g_mutex);
    Module* m = from_handle(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!m->resources || !type || !IS_INTRESOURCE(type)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto wanted_type = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
    bool type_seen = false;
    for (const WIN32_RESOURCE* r = m->resources(); r->Type; ++r) {
        if (r->Type != wanted_type) continue;
        type_seen = true;
        if (name && IS_INTRESOURCE(name) && r->Id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))) return r;
    }
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) { return resource ? resource->Data : nullptr; }

LPVOID WINAPI LockResource(HGLOBAL data) { return const_cast<LPVOID>(data); }

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) { return resource ? resource->Size : 0; }

}  // extern "C"
