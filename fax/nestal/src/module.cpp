// The module entry point, its export table, the class factory and the module's counters.
#include <atomic>
#include <new>

#include "nestal/src/nestal.h"

namespace nestal {
namespace {

HINSTANCE g_instance = nullptr;
std::atomic<long> g_objects{0}, g_locks{0};

// One factory class for both classes; which object it makes is chosen when it is made.
class Factory : public CountedObject<IClassFactory> {
public:
    explicit Factory(bool about) : CountedObject(IID_IClassFactory), about_(about) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override {
        if (!object) return E_FAIL;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* made = about_ ? make_about() : make_extension();
        if (!made) return E_OUTOFMEMORY;
        // The object's own reference is held across the question, so a refusal frees it.
        made->AddRef();
        HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock_server(lock != FALSE);
        return S_OK;
    }

private:
    bool about_;
};

const WIN32_EXPORT kExports[] = {
    {1, "DllCanUnloadNow", reinterpret_cast<LPVOID>(&DllCanUnloadNow)},
    {2, "DllGetClassObject", reinterpret_cast<LPVOID>(&DllGetClassObject)},
    {3, "DllRegisterServer", reinterpret_cast<LPVOID>(&DllRegisterServer)},
    {4, "DllUnregisterServer", reinterpret_cast<LPVOID>(&DllUnregisterServer)},
    {5, "DllRegistration", reinterpret_cast<LPVOID>(&DllRegistration)},
    {0, nullptr, nullptr},
};

}  // namespace

HINSTANCE instance() { return g_instance; }
void object_made() { ++g_objects; }
void object_gone() { --g_objects; }
void lock_server(bool lock) { lock ? ++g_locks : --g_locks; }
bool in_use() { return g_objects != 0 || g_locks != 0; }

}  // namespace nestal

using namespace nestal;

NESTAL_API const WIN32_EXPORT* WINAPI Win32ExportDirectory(VOID) { return kExports; }

NESTAL_API BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = module;
        // The console's own formats, registered with the module; the extension adds the fax
        // service manager's.
        RegisterClipboardFormatA("CCF_DISPLAY_NAME");
        RegisterClipboardFormatA("CCF_NODETYPE");
        RegisterClipboardFormatA("CCF_SNAPIN_CLASSID");
    }
    return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, PVOID* object) {
    bool about = IsEqualCLSID(clsid, kAboutClass);
    if (!about && !IsEqualCLSID(clsid, kExtensionClass)) return CLASS_E_CLASSNOTAVAILABLE;
    if (!object) return E_FAIL;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    auto* factory = new (std::nothrow) Factory(about);
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, object);
}

HRESULT WINAPI DllCanUnloadNow(VOID) { return in_use() ? S_FALSE : S_OK; }
