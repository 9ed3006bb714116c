/*
 * Runs activation, task memory and GUID text against a tiny in-process server that lives in the
 * test itself. The fixture registers its module and writes its class key, so an activation goes
 * from the registry through the module's export table to the static factory and on to a new Thing.
 * Objects, factory references and locks are counted in two globals, which also decide whether the
 * server lets itself be unloaded. The tests read those counts, the list of loaded servers and the
 * misuse reports to see what a call left behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plat/com.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace {

constexpr CLSID kThing = {0x5C409ACF, 0x59DC, 0x49A5, {0xB6, 0x0F, 0x41, 0x8E, 0x4F, 0xF5, 0x19, 0xB0}};
constexpr CLSID kOther = {0x257D74BC, 0xFC81, 0x47DE, {0x82, 0xBB, 0x48, 0x49, 0x3E, 0xB6, 0xB6, 0x7A}};
constexpr IID kIThing = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// Spells kThing in the text form that activation looks up, so the two must be changed together.
constexpr char kThingKey[] = "\\Registry\\Machine\\Software\\Classes\\CLSID\\{5C409ACF-59DC-49A5-B60F-418E4FF519B0}";

// A small in-process server: one class, counted objects and locks.
long g_objects = 0, g_locks = 0;

// Starts with no references: the creator must get its first one through QueryInterface, and the
// last Release deletes the object.
class Thing : public IUnknown {
public:
    Thing() { ++g_objects; }
    virtual ~Thing() { --g_objects; }
    LONG QueryInterface(REFIID riid, PVOID* object) override {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIThing)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }

private:
    ULONG refs_ = 0;
};

class Factory : public IClassFactory {
public:
    LONG QueryInterface(REFIID riid, PVOID* object) override {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // A static object that is never deleted, so its references go into g_objects; a client that
    // holds only the factory thereby keeps the server loaded.
    ULONG AddRef() override { return ++g_objects; }
    ULONG Release() override { return static_cast<ULONG>(--g_objects); }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* t = new Thing;
        HRESULT hr = t->QueryInterface(riid, object);
        // A failed QueryInterface added no reference, so no Release would ever delete the object.
        if (FAILED(hr)) delete t;
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }
};
Factory g_factory;

HRESULT WINAPI get_class_object(REFCLSID clsid, REFIID riid, PVOID* object) {
    if (!IsEqualCLSID(clsid, kThing)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}
// Refuses while an object, a factory reference or a lock is out, which is what
// CoFreeUnusedLibraries asks about.
HRESULT WINAPI can_unload_now() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }
const WIN32_EXPORT kServer[] = {{1, "DllGetClassObject", reinterpret_cast<LPVOID>(&get_class_object)},
                                {2, "DllCanUnloadNow", reinterpret_cast<LPVOID>(&can_unload_now)},
                                {0, nullptr, nullptr}};
const WIN32_EXPORT* WINAPI server_exports() { return kServer; }
// Starts at the terminating entry, so the module loads but exports nothing.
const WIN32_EXPORT* WINAPI no_exports() { return &kServer[2]; }

class ComTest : public plat::testing::Machine {
protected:
    // Resets the counts because they are globals that outlast a single test. The empty value name
    // is the key's default value, the one activation reads.
    ComTest() {
        g_objects = g_locks = 0;
        plat::win32::register_module("thingsrv.dll", server_exports);
        plat::nt::registry_set_string(std::string(kThingKey) + "\\InprocServer32", "", "C:\\Program Files\\thingsrv.dll");
    }
};

TEST_F(ComTest, ClassIsActivatedThroughItsRegistryKey) {
    // A non-null start value shows that the failing call really cleared the pointer.
    PVOID object = reinterpret_cast<PVOID>(1);
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, kIThing, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    // Drops the report that the deliberate early call has just left.
    plat::com::clear_errors();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, kIThing, &object), S_OK);
    // Factory references are counted here as well, so a leaked one would give 2.
    EXPECT_EQ(g_objects, 1);  // the factory was released again
    EXPECT_EQ(plat::com::loaded_servers(), std::vector<std::string>{"thingsrv.dll"});
    PVOID second = nullptr;
    ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &second), S_OK);
    // The second activation found the module already listed and gave back its extra reference.
    EXPECT_EQ(plat::com::loaded_servers().size(), 1u);
    // The server stays while it has objects or locks.
    PVOID factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factory), S_OK);
    // At this point g_objects is 3: two Things and the factory. The three releases below bring it
    // to 0, so the lock alone keeps the server loaded.
    static_cast<IClassFactory*>(factory)->LockServer(TRUE);
    static_cast<IClassFactory*>(factory)->Release();
    static_cast<IUnknown*>(object)->Release();
    static_cast<IUnknown*>(second)->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(plat::com::loaded_servers().size(), 1u);
    // The pointer is still usable after its Release because the factory is static and its module
    // has not been unloaded yet.
    static_cast<IClassFactory*>(factory)->LockServer(FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(plat::com::loaded_servers().empty());
    // The entry has gone from the list and the module itself is unloaded too, so no reference was
    // left over.
    EXPECT_EQ(GetModuleHandleA("thingsrv"), nullptr);
    CoUninitialize();
    // Pairs with the CoInitialize that answered S_FALSE; one call fewer would leave the count at
    // 1.
    CoUninitialize();
}

// The cases run in order on one machine and each arrangement stays in the registry for the next.
// The first two leave the fixture's path in place, and the last has to put a working one back to
// reach the factory at all.
TEST_F(ComTest, ActivationFailuresCarryTheirResult) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    plat::win32::register_module("bare.dll", no_exports);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        CLSID clsid;
        DWORD context;
        IUnknown* outer;
        HRESULT result;
    } cases[] = {
        {"class not registered", [] {}, kOther, CLSCTX_INPROC_SERVER, nullptr, REGDB_E_CLASSNOTREG},
        {"not in process", [] {}, kThing, 0x4, nullptr, REGDB_E_CLASSNOTREG},
        {"module missing",
         [] { plat::nt::registry_set_string(std::string(kThingKey) + "\\InprocServer32", "", "C:\\gone.dll"); }, kThing,
         CLSCTX_INPROC_SERVER, nullptr, CO_E_DLLNOTFOUND},
        {"no DllGetClassObject",
         [] { plat::nt::registry_set_string(std::string(kThingKey) + "\\InprocServer32", "", "bare.dll"); }, kThing,
         CLSCTX_INPROC_SERVER, nullptr, CO_E_ERRORINDLL},
        {"empty path", [] { plat::nt::registry_set_string(std::string(kThingKey) + "\\InprocServer32", "", ""); },
         kThing, CLSCTX_INPROC_SERVER, nullptr, REGDB_E_CLASSNOTREG},
        {"path of another type",
         [] { plat::nt::registry_set_dword(std::string(kThingKey) + "\\InprocServer32", "", 7); }, kThing,
         CLSCTX_INPROC_SERVER, nullptr, REGDB_E_CLASSNOTREG},
        {"aggregation refused",
         [] {
             // A bare file name, which exercises the path without a separator. The outer object
             // only has to be non-null, as the factory refuses before using it.
             plat::nt::registry_set_string(std::string(kThingKey) + "\\InprocServer32", "", "thingsrv.dll");
         },
         kThing, CLSCTX_INPROC_SERVER, static_cast<IUnknown*>(&g_factory), CLASS_E_NOAGGREGATION},
    };
    for (auto& c : cases) {
        c.arrange();
        PVOID object = reinterpret_cast<PVOID>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, kIThing, &object), c.result) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, kIThing, nullptr), E_POINTER);
    // Also covers the refused aggregation: the factory reference taken for it was released
    // although CreateInstance failed.
    EXPECT_EQ(g_objects, 0);
    CoUninitialize();
    // "bare.dll" and "thingsrv.dll" were both still listed, the first because its missing export
    // is found only after loading; the last CoUninitialize drops them.
    EXPECT_TRUE(plat::com::loaded_servers().empty());
}

// Needs no CoInitialize, since the task memory calls do not check for it.
TEST_F(ComTest, TaskMemoryIsCountedAndMisuseReported) {
    void* a = CoTaskMemAlloc(16);
    ASSERT_NE(a, nullptr);
    a = CoTaskMemRealloc(a, 4096);
    ASSERT_NE(a, nullptr);
    // Growing replaces the block's entry, so the count stays at 1 even if the block moved.
    EXPECT_EQ(plat::com::task_memory_blocks(), 1u);
    // One failure by default, used up by the next line.
    plat::com::fail_task_memory();
    EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
    // Stack memory, which must be reported and not handed to free().
    char foreign[4];
    CoTaskMemFree(foreign);
    EXPECT_EQ(plat::com::errors().size(), 1u);
    plat::com::clear_errors();
    CoTaskMemFree(a);
    // Freeing null does nothing and adds no report.
    CoTaskMemFree(nullptr);
    EXPECT_EQ(plat::com::task_memory_blocks(), 0u);
    // A block left out fails the test at its end.
    CoTaskMemAlloc(1);
    EXPECT_EQ(plat::testing::machine_problems(), std::vector<std::string>{"task memory: 1 blocks not freed"});
    // Frees the block left out on purpose, so it is not counted again when the test ends.
    plat::com::reset();
}

TEST_F(ComTest, GuidTextRoundTrips) {
    OLECHAR text[39];
    // The text has 38 characters, and its terminator makes 39, so a size of 38 is refused.
    EXPECT_EQ(StringFromGUID2(kThing, text, 38), 0);
    ASSERT_EQ(StringFromGUID2(kThing, text, 39), 39);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"{5C409ACF-59DC-49A5-B60F-418E4FF519B0}");
    CLSID back{};
    ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_TRUE(IsEqualCLSID(back, kThing));
    // Lower-case digits are accepted and give the same value as upper-case ones.
    ASSERT_EQ(CLSIDFromString(reinterpret_cast<LPCOLESTR>(u"{257d74bc-fc81-47de-82bb-48493eb6b67a}"), &back), S_OK);
    EXPECT_TRUE(IsEqualCLSID(back, kOther));
    // In order: empty, no closing brace, no opening brace, a character after the end, a wrong
    // separator, and G as a digit. Each breaks the shape at a different place, and the parser has
    // to stop there.
    for (const char16_t* bad : {u"", u"{5C409ACF-59DC-49A5-B60F-418E4FF519B0", u"5C409ACF-59DC-49A5-B60F-418E4FF519B0}",
                                u"{5C409ACF-59DC-49A5-B60F-418E4FF519B0}x", u"{5C409ACF-59DC-49A5-B60F+418E4FF519B0}",
                                u"{5C409ACG-59DC-49A5-B60F-418E4FF519B0}"})
        EXPECT_EQ(CLSIDFromString(reinterpret_cast<LPCOLESTR>(bad), &back), CO_E_CLASSSTRING)
            << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
}

}  // namespace
