// nestal, the console snap-in of the fax stack: what its classes, page and registration share.
#pragma once

#include "com/object.h"
#include "console/mmc.h"
#include "win32/windows.h"

#define NESTAL_API extern "C" __attribute__((visibility("default")))

NESTAL_API HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, PVOID* object);
NESTAL_API HRESULT WINAPI DllCanUnloadNow(VOID);
NESTAL_API HRESULT WINAPI DllRegisterServer(VOID);
NESTAL_API HRESULT WINAPI DllUnregisterServer(VOID);
NESTAL_API DWORD WINAPI DllRegistration(VOID);

namespace nestal {

// {5C409ACF-59DC-49A5-B60F-418E4FF519B0}
inline constexpr CLSID kExtensionClass = {0x5C409ACF, 0x59DC, 0x49A5, {0xB6, 0x0F, 0x41, 0x8E, 0x4F, 0xF5, 0x19, 0xB0}};
// {257D74BC-FC81-47DE-82BB-48493EB6B67A}
inline constexpr CLSID kAboutClass = {0x257D74BC, 0xFC81, 0x47DE, {0x82, 0xBB, 0x48, 0x49, 0x3E, 0xB6, 0xB6, 0x7A}};
// {BD38E2AC-B926-4161-8640-0F6956EE2BA3}: the fax device provider node of the fax service manager.
inline constexpr GUID kProviderNodeType = {0xBD38E2AC, 0xB926, 0x4161, {0x86, 0x40, 0x0F, 0x69, 0x56, 0xEE, 0x2B, 0xA3}};

enum : WORD {
    kPageDialog = 107,
    kIcon = 108,
    kVersionText = 1049,
    kRegisterNow = 1008,
    kHelp = 1013,
};
inline constexpr char kPageTitle[] = "Wrenhollow FSP";
inline constexpr char kSnapInKey[] = "SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\SnapIn";

// The module's instance, kept by the module entry point.
HINSTANCE instance();

// Live objects and server locks; the module may unload when both are zero.
void object_made();
void object_gone();
void lock_server(bool lock);
bool in_use();

// Every object the factory makes counts as one live object while it lives.
template <class Interface>
class CountedObject : public ComObject<Interface> {
public:
    explicit CountedObject(REFIID iid) : ComObject<Interface>(iid) { object_made(); }
    ~CountedObject() override { object_gone(); }
};

// A task-memory copy of `text` for the console, which frees it.
HRESULT task_copy(const char* text, LPOLESTR* out);

IUnknown* make_about();      // null when out of memory
IUnknown* make_extension();  // null when out of memory

INT_PTR CALLBACK page_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The product registration wizard, run modally; 0 when it ends.
int run_registration_wizard();
// Opens the document that `value` of the snap-in key names (read into `room` bytes) with the shell,
// or says it cannot (false).
bool open_document(HWND owner, const char* value, DWORD room);

}  // namespace nestal
