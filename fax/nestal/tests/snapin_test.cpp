/*
 * Checks the module's COM side through its exports: registration and removal, the class objects,
 * the factory and the about object. Failures are injected into the registry or the task allocator,
 * and the returned code is compared together with the keys left behind. DllCanUnloadNow serves as
 * the leak check, since it answers S_OK only when no object and no server lock is left.
 */
#include "fixture.h"

namespace nestal_test {
namespace {

// A class the module does not serve, for the refusals below.
constexpr CLSID kThird = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// The COM form of Win32 error 5, access denied: 0x8007 marks a Win32 error and the low word holds
// its number.
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);

// Keeps a missing value apart from an empty one, which matters because some of the values
// registered here are meant to be empty.
std::string value(const std::string& key, const std::string& name) {
    return plat::nt::registry_get_string(key, name).value_or("<missing>");
}

TEST_F(Nestal, RegistersTheClassesAndTheConsoleKeys) {
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(call("DllRegisterServer"), S_OK);
    for (const char* id : {kExtensionText, kAboutText}) {
        std::string key = std::string(kClasses) + id;
        // An empty default value must exist; were it not written, the helper would return
        // "<missing>".
        EXPECT_EQ(value(key, ""), "") << id;
        EXPECT_EQ(value(key + "\\InprocServer32", ""), kLocation) << id;
        EXPECT_EQ(value(key + "\\InprocServer32", "ThreadingModel"), "Apartment") << id;
    }
    EXPECT_EQ(value(std::string(kSnapIns) + kExtensionText, "NameString"), "");
    EXPECT_EQ(value(std::string(kSnapIns) + kExtensionText, "About"), kAboutText);
    EXPECT_FALSE(plat::nt::registry_key_exists(std::string(kSnapIns) + kExtensionText + "\\NodeTypes"));
    EXPECT_EQ(value(kPropertySheetExtensions, kExtensionText), "Wrenhollow Extension to the Fax Device Provider node");

    // Removal takes the extension's class key with its subkeys and its snap-in key, and leaves the
    // about class and the node type's extension value.
    EXPECT_EQ(call("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(plat::nt::registry_key_exists(std::string(kClasses) + kExtensionText));
    EXPECT_FALSE(plat::nt::registry_key_exists(std::string(kSnapIns) + kExtensionText));
    EXPECT_TRUE(plat::nt::registry_key_exists(std::string(kClasses) + kAboutText + "\\InprocServer32"));
    EXPECT_EQ(value(kPropertySheetExtensions, kExtensionText), "Wrenhollow Extension to the Fax Device Provider node");
    // Nothing left to remove is no failure.
    EXPECT_EQ(call("DllUnregisterServer"), S_OK);
}

TEST_F(Nestal, RegistrationFailuresAreReturned) {
    struct Case {
        const char* what;
        const char* fragment;
        const char* entry;
        HRESULT result;
        // Tells whether the extension's InprocServer32 key outlives the failed call. Registration
        // works through the class, the snap-in key and then the node type, and a late failure does
        // not undo the earlier steps.
        bool extension_class_left;
    } cases[] = {
        {"extension class key", "CLSID\\{5C409ACF-59DC-49A5-B60F-418E4FF519B0}", "DllRegisterServer", kAccessDenied, false},
        {"class server key", "InprocServer32", "DllRegisterServer", kAccessDenied, false},
        {"snap-in key", "SnapIns", "DllRegisterServer", kAccessDenied, true},
        // Once reported as success although the console would never find the page.
        {"node type key", "PropertySheet", "DllRegisterServer", kAccessDenied, true},
    };
    for (auto& c : cases) {
        plat::win32::fail_registry(c.fragment, ERROR_ACCESS_DENIED);
        EXPECT_EQ(call(c.entry), c.result) << c.what;
        EXPECT_EQ(plat::nt::registry_key_exists(std::string(kClasses) + kExtensionText + "\\InprocServer32"),
                  c.extension_class_left)
            << c.what;
        // The node type's key comes last in registration, so a failure at any step of the table
        // must leave it absent.
        EXPECT_FALSE(plat::nt::registry_key_exists(kPropertySheetExtensions)) << c.what;
        // Removal has to succeed after a registration that stopped halfway, whichever keys it got
        // to.
        EXPECT_EQ(call("DllUnregisterServer"), S_OK) << c.what;
        // Removal leaves the about class in place, so the whole registry is cleared to give the
        // next row a clean start.
        plat::nt::registry_clear();
    }
}

TEST_F(Nestal, RemovalFailuresAreReturned) {
    ASSERT_EQ(call("DllRegisterServer"), S_OK);
    std::string server = std::string(kClasses) + kExtensionText + "\\InprocServer32";
    std::string snap_in = std::string(kSnapIns) + kExtensionText;
    // Each removal goes as far as the first key that will not go; the snap-in key is tried only
    // once the class key is gone.
    struct Step {
        // The rows build on each other: each starts with the keys the one before left, so they
        // cannot be reordered. A null fragment injects no failure and lets the last removal
        // finish.
        const char* fragment;
        HRESULT result;
        bool server_left, class_left, snap_in_left;
    } steps[] = {
        {"InprocServer32", E_FAIL, true, true, true},
        {"CLSID\\{5C409ACF", E_FAIL, false, true, true},
        {"SnapIns", E_FAIL, false, false, true},
        {nullptr, S_OK, false, false, false},
    };
    for (auto& s : steps) {
        if (s.fragment) plat::win32::fail_registry(s.fragment, ERROR_ACCESS_DENIED);
        // Removal reports a plain E_FAIL for the same registry error that registration passes on
        // as access denied.
        EXPECT_EQ(call("DllUnregisterServer"), s.result) << (s.fragment ? s.fragment : "none");
        EXPECT_EQ(plat::nt::registry_key_exists(server), s.server_left);
        EXPECT_EQ(plat::nt::registry_key_exists(std::string(kClasses) + kExtensionText), s.class_left);
        EXPECT_EQ(plat::nt::registry_key_exists(snap_in), s.snap_in_left);
    }
}

TEST_F(Nestal, ClassObjectsForTheTwoClassesOnly) {
    // A marker that is compared but not followed, to see whether a refused call wrote to the out
    // pointer.
    auto* untouched = reinterpret_cast<PVOID>(0x1234);
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        // False passes a null out pointer. The third class is refused as unavailable even then, so
        // the class is checked before the pointer.
        bool out;
        HRESULT result;
    } cases[] = {
        {"about factory", &kAbout, &IID_IClassFactory, true, S_OK},
        {"extension as IUnknown", &kExtension, &IID_IUnknown, true, S_OK},
        {"third class", &kThird, &IID_IClassFactory, true, CLASS_E_CLASSNOTAVAILABLE},
        {"third class, no out pointer", &kThird, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
        {"no out pointer", &kExtension, &IID_IClassFactory, false, E_FAIL},
        {"another interface", &kExtension, &IID_ISnapinAbout, true, E_NOINTERFACE},
    };
    for (auto& c : cases) {
        PVOID object = untouched;
        EXPECT_EQ(get_class_object(*c.clsid, *c.iid, c.out ? &object : nullptr), c.result) << c.what;
        if (c.result == S_OK) {
            ASSERT_NE(object, untouched) << c.what;
            // While the factory is held the module must refuse to unload; after the release, and
            // after each refusal, it must agree. A refused request that left an object behind
            // would show at the end of the loop.
            EXPECT_EQ(call("DllCanUnloadNow"), S_FALSE) << c.what;
            static_cast<IUnknown*>(object)->Release();
        } else if (c.result == CLASS_E_CLASSNOTAVAILABLE) {
            EXPECT_EQ(object, untouched) << c.what;
        }
        EXPECT_EQ(call("DllCanUnloadNow"), S_OK) << c.what;
    }
}

TEST_F(Nestal, FactoryMakesObjectsAndCountsLocks) {
    PVOID object = nullptr;
    ASSERT_EQ(get_class_object(kExtension, IID_IClassFactory, &object), S_OK);
    auto* factory = static_cast<IClassFactory*>(object);
    // Starts out not null, so the check after the refused aggregation proves that the factory
    // cleared it.
    PVOID made = reinterpret_cast<PVOID>(0x1234);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IExtendPropertySheet, nullptr), E_FAIL);
    // The factory itself serves as the outer object, since anything not null asks for aggregation.
    EXPECT_EQ(factory->CreateInstance(factory, IID_IExtendPropertySheet, &made), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(made, nullptr);
    // The about interface belongs to the other class, so the extension is made and then refused;
    // the unload checks below would reveal it if it stayed.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISnapinAbout, &made), E_NOINTERFACE);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IExtendPropertySheet, &made), S_OK);
    auto* extension = static_cast<IExtendPropertySheet*>(made);
    EXPECT_EQ(extension->QueryPagesFor(nullptr), S_OK);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    extension->Release();
    // The refused object was freed with the others; only the lock holds the module now.
    EXPECT_EQ(call("DllCanUnloadNow"), S_FALSE);
    PVOID again = nullptr;
    ASSERT_EQ(get_class_object(kAbout, IID_IClassFactory, &again), S_OK);
    // The lock was taken through the extension's factory and is given back through the about
    // factory, so the count must belong to the module and not to one factory.
    static_cast<IClassFactory*>(again)->LockServer(FALSE);
    static_cast<IClassFactory*>(again)->Release();
    EXPECT_EQ(call("DllCanUnloadNow"), S_OK);
}

TEST_F(Nestal, AboutObjectAsTheConsoleAsksIt) {
    ASSERT_EQ(call("DllRegisterServer"), S_OK);
    // The extension's identifier is passed, not the about class's: the console gets from one to
    // the other through the registered "About" value, so registration has to come first.
    auto about = plat::console::about(kExtension);
    EXPECT_EQ(about.result, S_OK);
    EXPECT_EQ(about.description, "");
    EXPECT_EQ(about.provider, "Wrenhollow Technology");
    EXPECT_EQ(about.version, "1.0");
    EXPECT_TRUE(about.image);

    PVOID object = nullptr;
    ASSERT_EQ(CoCreateInstance(kAbout, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapinAbout, &object), S_OK);
    auto* a = static_cast<ISnapinAbout*>(object);
    HBITMAP small = nullptr, open = nullptr, large = nullptr;
    COLORREF mask = 0;
    EXPECT_EQ(a->GetStaticFolderImage(&small, &open, &large, &mask), S_OK);
    // A COLORREF is laid out as 0x00BBGGRR, so 0x808000 is blue 128, green 128 and red 0.
    EXPECT_EQ(mask, 0x808000u);
    // The call succeeds without handing out this bitmap, so a caller must accept null together
    // with S_OK.
    EXPECT_EQ(small, nullptr);
    // One missing out pointer is enough to refuse the whole call.
    EXPECT_EQ(a->GetStaticFolderImage(&small, nullptr, &large, &mask), E_FAIL);
    LPOLESTR text = nullptr;
    plat::com::fail_task_memory();
    EXPECT_EQ(a->GetProvider(&text), E_OUTOFMEMORY);
    // After a failed allocation the caller's pointer must be null, so that it is not read or freed
    // by mistake.
    EXPECT_EQ(text, nullptr);
    a->Release();
    // Counts the icon handed out for the console's about query as well, so that one must have been
    // freed by now.
    EXPECT_EQ(plat::console::open_icons(), 0u);
}

}  // namespace
}  // namespace nestal_test
