// DllRegisterServer and DllUnregisterServer: the class keys and the console's keys.
#include <string>

#include "faxshared/registry.h"
#include "nestal/src/nestal.h"

namespace nestal {
namespace {

// Writes and removes the registry entries through which COM and the management console find the
// snap-in. Registration writes both class keys first, then the snap-in key and the node type
// entries that refer to those classes, and stops at the first failure without undoing earlier
// keys. GUIDs become text through guid_text, and keys are written through write_key.
constexpr char kSnapIns[] = "SOFTWARE\\Microsoft\\MMC\\SnapIns\\";
constexpr char kNodeTypes[] = "SOFTWARE\\Microsoft\\MMC\\NodeTypes\\";
// ExtensionEntry::kind indexes this array, so its order must agree with kPropertySheetKind: 3
// selects "\\Extensions\\PropertySheet".
constexpr const char* kExtensionKinds[] = {"\\Extensions\\NameSpace", "\\Extensions\\ContextMenu",
                                           "\\Extensions\\ToolBar",   "\\Extensions\\PropertySheet",
                                           "\\Extensions\\Task",      "\\Dynamic Extensions"};
constexpr unsigned kPropertySheetKind = 3;

struct ExtensionEntry {
    GUID node_type;
    unsigned kind;
    CLSID extension;
    const char* description;
};
const ExtensionEntry kExtensionTable[] = {
    {kProviderNodeType, kPropertySheetKind, kExtensionClass, "Wrenhollow Extension to the Fax Device Provider node"},
};

// Wraps a Win32 code as a failure HRESULT: ERROR_ACCESS_DENIED, 5, becomes 0x80070005.
HRESULT from_win32(LSTATUS e) { return e == ERROR_SUCCESS ? S_OK : static_cast<HRESULT>((e & 0xFFFF) | 0x80070000); }

bool guid_text(REFGUID guid, std::string& text) {
    // The braced text takes 38 characters and a null, so 40 is enough. It holds only hex digits,
    // braces and hyphens, which is why the narrowing cast below loses nothing.
    OLECHAR wide[40];
    if (!StringFromGUID2(guid, wide, 40)) return false;
    text.clear();
    for (const OLECHAR* c = wide; *c; ++c) text += static_cast<char>(*c);
    return true;
}

LSTATUS set_text(HKEY key, const char* name, const std::string& value) {
    // REG_SZ data is counted with its terminating null, hence the + 1.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

// Creates `path` below `root` and sets its text values (a null name is the default value).
HRESULT write_key(HKEY root, const std::string& path, std::initializer_list<std::pair<const char*, std::string>> values) {
    HKEY key = nullptr;
    if (LSTATUS e = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return from_win32(e);
    LSTATUS e = ERROR_SUCCESS;
    // After the first failure the remaining values are skipped, but the loop still ends normally
    // so that the key gets closed.
    for (auto& [name, value] : values)
        if (e == ERROR_SUCCESS) e = set_text(key, name, value);
    RegCloseKey(key);
    return from_win32(e);
}

HRESULT register_class(REFCLSID clsid, const char* name) {
    char path[512];
    DWORD n = GetModuleFileNameA(instance(), path, sizeof path);
    std::string id;
    // A result as large as the buffer means that the path was cut short, and a cut path must not
    // be registered.
    if (n == 0 || n >= sizeof path || !guid_text(clsid, id)) return E_UNEXPECTED;
    std::string key = "CLSID\\" + id;
    if (HRESULT hr = write_key(HKEY_CLASSES_ROOT, key, {{nullptr, name}}); FAILED(hr)) return hr;
    return write_key(HKEY_CLASSES_ROOT, key + "\\InprocServer32",
                     {{nullptr, std::string(path, n)}, {"ThreadingModel", "Apartment"}});
}

HRESULT register_with_console() {
    std::string extension, about;
    if (!guid_text(kExtensionClass, extension) || !guid_text(kAboutClass, about)) return E_UNEXPECTED;
    if (HRESULT hr = write_key(HKEY_LOCAL_MACHINE, kSnapIns + extension, {{"NameString", ""}, {"About", about}}); FAILED(hr))
        return hr;
    for (const ExtensionEntry& e : kExtensionTable) {
        std::string node, value;
        if (!guid_text(e.node_type, node) || !guid_text(e.extension, value)) return E_UNEXPECTED;
        // Yields NodeTypes\{node}\Extensions\PropertySheet for the table's row. The extension's
        // CLSID is the value's name there, and the description is its data.
        std::string key = kNodeTypes + node + kExtensionKinds[e.kind];
        if (HRESULT hr = write_key(HKEY_LOCAL_MACHINE, key, {{value.c_str(), e.description}}); FAILED(hr)) return hr;
    }
    return S_OK;
}

// A key that is not there counts as removed.
HRESULT remove_tree(HKEY root, const std::string& path) {
    LSTATUS e = fax_shared::delete_key_tree(root, path.c_str());
    return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}

}  // namespace
}  // namespace nestal

using namespace nestal;

HRESULT WINAPI DllRegisterServer(VOID) {
    if (HRESULT hr = register_class(kExtensionClass, ""); FAILED(hr)) return hr;
    if (HRESULT hr = register_class(kAboutClass, ""); FAILED(hr)) return hr;
    return register_with_console();
}

HRESULT WINAPI DllUnregisterServer(VOID) {
    std::string extension;
    if (!guid_text(kExtensionClass, extension)) return E_UNEXPECTED;
    // An absent key passes as success, so unregistering twice still goes on to the snap-in key.
    if (FAILED(remove_tree(HKEY_CLASSES_ROOT, "CLSID\\" + extension))) return E_FAIL;
    return remove_tree(HKEY_LOCAL_MACHINE, kSnapIns + extension);
}
