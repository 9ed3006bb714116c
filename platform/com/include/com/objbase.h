// The component object model as an in-process server and its client meet it: IUnknown and
// IClassFactory, activation by class id through the class's registry key, the task memory that
// crosses between them, and the text form of a GUID.
#pragma once

#include "nt/status.h"
#include "nt/unknown.h"
#include "win32/base.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef CLSID* LPCLSID;

#define CLSCTX_INPROC_SERVER 0x1

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// What an in-process server exports.
typedef HRESULT(WINAPI* LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID riid, PVOID* object);
typedef HRESULT(WINAPI* LPFNCANUNLOADNOW)(VOID);

extern "C" {
HRESULT WINAPI CoInitialize(LPVOID reserved);
VOID WINAPI CoUninitialize(VOID);
// In-process servers only: "CLSID\{...}\InprocServer32" below the classes root names the module,
// which is loaded (and kept) and asked through its DllGetClassObject.
HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID riid, PVOID* object);
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, PVOID* object);
// Unloads the servers whose DllCanUnloadNow answers S_OK.
VOID WINAPI CoFreeUnusedLibraries(VOID);

LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size);
VOID WINAPI CoTaskMemFree(LPVOID block);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the characters written with the terminator (39), or 0
// when `size` is smaller.
int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int size);
HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
}
