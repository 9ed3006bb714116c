// Activation of in-process servers by class id, task memory and GUID text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "plat/com.h"
#include "win32/module.h"
#include "win32/registry.h"

namespace {

// Recursive because CoGetClassObject and CoFreeUnusedLibraries call into a server while holding
// it: a DllGetClassObject that allocates task memory on the same thread would deadlock on a plain
// mutex.
std::recursive_mutex g_mutex;
// Counts CoInitialize calls for the whole process, not per thread; the servers are let go when it
// returns to zero.
unsigned g_initialized = 0;
struct Server {
    std::string name;
    HMODULE module;
};
// In load order, with one LoadLibrary reference held per entry, so removing an entry outside
// reset() has to go with a FreeLibrary.
std::vector<Server> g_servers;
// Maps a block to its requested size, which may be 0 although one byte was allocated.
std::map<void*, size_t> g_blocks;
unsigned g_alloc_failures = 0;
std::vector<std::string> g_errors;

// Gives 38 characters, so the buffer of 40 has room for them and the terminator. StringFromGUID2
// relies on this length, and the registry key is built from the same text.
std::string guid_text(REFGUID g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// The module path the class's InprocServer32 key names, read into a bounded buffer.
bool server_path(REFCLSID clsid, std::string& path) {
    std::string key = "CLSID\\" + guid_text(clsid) + "\\InprocServer32";
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    char value[MAX_PATH + 1] = {};
    // One less than the zeroed buffer, so a value that fills the whole size still has a terminator
    // behind it.
    DWORD type = 0, size = MAX_PATH;
    LSTATUS e = RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(k);
    if (e != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    path.assign(value, strnlen(value, size));
    // An empty value counts as no registration, so the caller answers REGDB_E_CLASSNOTREG instead
    // of trying to load a nameless module.
    return !path.empty();
}

// Finds a known server by its module handle, not by its path, so two spellings that load the same
// module share one entry.
HMODULE load_server(const std::string& path) {
    HMODULE m = LoadLibraryA(path.c_str());
    if (!m) return nullptr;
    for (auto& s : g_servers)
        if (s.module == m) {
            FreeLibrary(m);  // one reference per server is kept
            return m;
        }
    // Keeps the file name alone: "C:\gone.dll" gives "gone.dll". Without a separator find_last_of
    // returns npos, and npos + 1 wraps to 0, which keeps the whole path.
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    g_servers.push_back({name, m});
    return m;
}

int hex_digit(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

namespace plat::com {

// Drops the server entries without FreeLibrary, unlike CoUninitialize. Pointers to task memory
// still held by a test are dead afterwards.
void reset() {
    std::lock_guard lock(g_mutex);
    g_initialized = 0;
    g_servers.clear();
    for (auto& b : g_blocks) std::free(b.first);
    g_blocks.clear();
    g_alloc_failures = 0;
    g_errors.clear();
}

std::vector<std::string> loaded_servers() {
    std::lock_guard lock(g_mutex);
    std::vector<std::string> out;
    for (auto& s : g_servers) out.push_back(s.name);
    return out;
}

size_t task_memory_blocks() {
    std::lock_guard lock(g_mutex);
    return g_blocks.size();
}

void fail_task_memory(unsigned count) {
    std::lock_guard lock(g_mutex);
    g_alloc_failures = count;
}

std::vector<std::string> errors() {
    std::lock_guard lock(g_mutex);
    return g_errors;
}

void clear_errors() {
    std::lock_guard lock(g_mutex);
    g_errors.clear();
}

}  // namespace plat::com

extern "C" {

// A call that answers S_FALSE has raised the count too and needs its own CoUninitialize.
HRESULT WINAPI CoInitialize(LPVOID) {
    std::lock_guard lock(g_mutex);
    return g_initialized++ ? S_FALSE : S_OK;
}

VOID WINAPI CoUninitialize(VOID) {
    std::lock_guard lock(g_mutex);
    if (!g_initialized) {
        g_errors.push_back("CoUninitialize without CoInitialize");
        return;
    }
    // Outer calls still count on the servers, so only the last one unloads them.
    if (--g_initialized) return;
    for (auto& s : g_servers) FreeLibrary(s.module);
    g_servers.clear();
}

// Clears the result before the first check that can fail, so a caller finds null after a failure
// here. A module without DllGetClassObject has already been entered in g_servers and stays loaded
// until the last CoUninitialize.
HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, PVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    std::lock_guard lock(g_mutex);
    if (!g_initialized) {
        g_errors.push_back("CoGetClassObject before CoInitialize");
        return CO_E_NOTINITIALIZED;
    }
    std::string path;
    if (!(context & CLSCTX_INPROC_SERVER) || !server_path(clsid, path)) return REGDB_E_CLASSNOTREG;
    HMODULE m = load_server(path);
    if (!m) return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m, "DllGetClassObject"));
    if (!get) return CO_E_ERRORINDLL;
    return get(clsid, riid, object);
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, PVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    PVOID factory = nullptr;
    if (HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, &factory); FAILED(hr)) return hr;
    auto* f = static_cast<IClassFactory*>(factory);
    HRESULT hr = f->CreateInstance(outer, riid, object);
    // Released whether or not CreateInstance succeeded: the factory was needed for this one call,
    // and a created object carries its own reference.
    f->Release();
    return hr;
}

VOID WINAPI CoFreeUnusedLibraries(VOID) {
    std::lock_guard lock(g_mutex);
    // The predicate does the unloading itself: it returns true only after FreeLibrary, so the
    // entry and its reference go together. A server that exports no DllCanUnloadNow is kept.
    std::erase_if(g_servers, [](const Server& s) {
        auto can_unload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(s.module, "DllCanUnloadNow"));
        if (!can_unload || can_unload() != S_OK) return false;
        FreeLibrary(s.module);
        return true;
    });
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) {
    std::lock_guard lock(g_mutex);
    // A planned failure is used up before malloc is tried, and leaves nothing in g_blocks.
    if (g_alloc_failures) {
        --g_alloc_failures;
        return nullptr;
    }
    // A request for 0 bytes still gets a distinct block, which the caller must free.
    void* block = std::malloc(size ? size : 1);
    if (block) g_blocks[block] = size;
    return block;
}

LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size) {
    // Goes through CoTaskMemAlloc, so this path can use up a planned failure; resizing an existing
    // block does not.
    if (!block) return CoTaskMemAlloc(size);
    std::lock_guard lock(g_mutex);
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        g_errors.push_back("CoTaskMemRealloc of a block task memory did not hand out");
        return nullptr;
    }
    void* grown = std::realloc(block, size ? size : 1);
    // The old block is still valid and still recorded, so the caller keeps it and must free it.
    if (!grown) return nullptr;
    // The block may have moved, so its entry is replaced under the new address. The iterator
    // belongs to the map and stays usable although the old address may not be.
    g_blocks.erase(it);
    g_blocks[grown] = size;
    return grown;
}

VOID WINAPI CoTaskMemFree(LPVOID block) {
    if (!block) return;
    std::lock_guard lock(g_mutex);
    auto it = g_blocks.find(block);
    // An unknown pointer is reported and left alone, since passing it to free() could corrupt the
    // heap.
    if (it == g_blocks.end()) {
        g_errors.push_back("CoTaskMemFree of a block task memory did not hand out");
        return;
    }
    g_blocks.erase(it);
    std::free(block);
}

int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
    std::string s = guid_text(guid);
    if (!text || size < static_cast<int>(s.size() + 1)) return 0;
    // Runs up to and including s.size(), which copies the terminator as the 39th character.
    for (size_t i = 0; i <= s.size(); ++i) text[i] = static_cast<OLECHAR>(static_cast<unsigned char>(s.c_str()[i]));
    return static_cast<int>(s.size() + 1);
}

// Checks the text against the shape one character at a time and writes `clsid` only when all of it
// matched. Short text stops at its own terminator, because 0 is neither a hex digit nor a
// punctuation mark of the shape.
HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    // "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}": read no further than that, nor past a terminator.
    static const char kShape[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    uint8_t bytes[16] = {};
    size_t nibble = 0;
    for (size_t i = 0; i < sizeof kShape; ++i) {
        OLECHAR c = text[i];
        if (kShape[i] == '\0') {
            // The 39th character must be the terminator, so text that goes on after the closing
            // brace is refused.
            if (c != 0) return CO_E_CLASSSTRING;
            break;
        }
        if (kShape[i] != 'x') {
            if (c != static_cast<OLECHAR>(kShape[i])) return CO_E_CLASSSTRING;
            continue;
        }
        int d = hex_digit(c);
        if (d < 0) return CO_E_CLASSSTRING;
        // The first digit of a pair moves up when the second arrives: "5C" gives 0x05, then 0x5C.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | d);
        ++nibble;
    }
    CLSID g{};
    // The bytes stand in reading order, so 5C 40 9A CF becomes 0x5C409ACF on a host of either byte
    // order. Widening to ULONG first keeps a high top byte out of the sign bit of int.
    g.Data1 = ULONG{bytes[0]} << 24 | ULONG{bytes[1]} << 16 | ULONG{bytes[2]} << 8 | bytes[3];
    g.Data2 = static_cast<USHORT>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<USHORT>(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    *clsid = g;
    return S_OK;
}

}  // extern "C"
