// The device installer, the telephony and fax service client libraries, version resources and
// service starts and stops.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "win32/tapi.h"
#include "win32/winfax.h"

namespace {

class InstallerTest : public plat::testing::Machine {};

constexpr GUID kClassA = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr GUID kClassB = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};

TEST_F(InstallerTest, DeviceSetsHoldThePresentDevicesOfTheirClass) {
    // The fields after the class are the service name, the hardware identifiers and whether the
    // device is present. A\2 is absent, so it shows up only in sets asked for without
    // DIGCF_PRESENT.
    plat::win32::add_device_node({"A\\1", kClassA, "Wfax", {"PCI\\A", "PCI\\A2"}, true});
    plat::win32::add_device_node({"A\\2", kClassA, "", {}, false});
    plat::win32::add_device_node({"B\\1", kClassB, "other", {"ROOT\\B"}, true});
    struct Case {
        const GUID* guid;
        DWORD flags;
        DWORD count;
    } cases[] = {{nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, 2}, {nullptr, DIGCF_ALLCLASSES, 3},
                 {&kClassA, DIGCF_PRESENT, 1}, {&kClassA, 0, 2}, {&kClassB, DIGCF_PRESENT, 1}};
    // With DIGCF_ALLCLASSES the class may be null. Of the three nodes two are present, and class A
    // has two nodes of which one is present.
    for (auto& c : cases) {
        HDEVINFO set = SetupDiGetClassDevsA(c.guid, nullptr, nullptr, c.flags);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        // cbSize is filled in before the first call, as the installer interface requires of its
        // callers.
        SP_DEVINFO_DATA d{sizeof d, {}, 0, 0};
        DWORD n = 0;
        while (SetupDiEnumDeviceInfo(set, n, &d)) ++n;
        // The loop stops on any failure, so the error is checked to show that it stopped at the
        // end of the set.
        EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_MORE_ITEMS});
        EXPECT_EQ(n, c.count) << c.flags;
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    }
    // Neither a class nor DIGCF_ALLCLASSES is given, so there is nothing to select by.
    EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
}

TEST_F(InstallerTest, PropertiesAnswerTheirSizeFirst) {
    plat::win32::add_device_node({"A\\1", kClassA, "Wfax", {"PCI\\A", "PCI\\A2"}, true});
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA d{sizeof d, {}, 0, 0};
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    DWORD required = 0, type = 0;
    // Asking with no buffer is the usual first round: the call fails but reports the size to
    // allocate.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_HARDWAREID, &type, nullptr, 0, &required));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
    // 6 bytes for the first string with its terminator, 7 for the second and 1 for the empty
    // string that ends the list.
    EXPECT_EQ(required, 14u);  // "PCI\A\0PCI\A2\0\0"
    std::vector<BYTE> buffer(required);
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_HARDWAREID, &type, buffer.data(), required, &required));
    EXPECT_EQ(type, DWORD{REG_MULTI_SZ});
    EXPECT_EQ(std::memcmp(buffer.data(), "PCI\\A\0PCI\\A2\0\0", 14), 0);
    // A value that grows between the calls needs another round.
    plat::win32::grow_device_property(SPDRP_SERVICE, 3);
    // "Wfax" with its terminator takes 5 bytes and would have fitted; grown by 3 it needs 8.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_SERVICE, &type, buffer.data(), 5, &required));
    EXPECT_EQ(required, 8u);
    plat::win32::fail_device_property(SPDRP_SERVICE, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_SERVICE, &type, buffer.data(), 15, &required));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    // The node has no value for this property, which is a different error from a buffer that is
    // too small.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_CLASS, &type, buffer.data(), 15, &required));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
    // Device instance 7 does not belong to the set, so the call refuses it even though its size
    // field is right.
    SP_DEVINFO_DATA foreign{sizeof d, {}, 7, 0};
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &foreign, SPDRP_SERVICE, &type, buffer.data(), 15, &required));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

// The installer function that co_installer refuses. Zero matches none of them; a test that sets it
// must put it back, since the variable outlives the test.
DWORD g_refuse = 0;
// Checks its arguments on every call, so a wrong context fails whichever test triggered the
// install or removal.
DWORD WINAPI co_installer(DWORD function, HDEVINFO set, PSP_DEVINFO_DATA device, PCOINSTALLER_CONTEXT_DATA context) {
    EXPECT_NE(set, nullptr);
    EXPECT_EQ(device->cbSize, sizeof(SP_DEVINFO_DATA));
    EXPECT_FALSE(context->PostProcessing);
    // The device is present while it is installed or removed.
    EXPECT_EQ(plat::win32::device_nodes().size(), 1u);
    return function == g_refuse ? ERROR_GEN_FAILURE : NO_ERROR;
}

TEST_F(InstallerTest, InstallAndRemovalCallTheCoInstallerInOrder) {
    plat::win32::DeviceNode node{"A\\1", kClassA, "Wfax", {"PCI\\A"}, true};
    EXPECT_EQ(plat::win32::install_device(node, co_installer), DWORD{NO_ERROR});
    // Removal finds the device under a different case, while the call log below still shows the
    // name as installed.
    EXPECT_EQ(plat::win32::remove_device("a\\1", co_installer), DWORD{NO_ERROR});
    EXPECT_TRUE(plat::win32::device_nodes().empty());
    g_refuse = DIF_INSTALLDEVICE;
    // The co-installer lets the first step pass and refuses DIF_INSTALLDEVICE. The device existed
    // during both calls and is gone again once the install has failed.
    EXPECT_EQ(plat::win32::install_device(node, co_installer), DWORD{ERROR_GEN_FAILURE});
    g_refuse = 0;
    EXPECT_TRUE(plat::win32::device_nodes().empty());
    EXPECT_EQ(plat::win32::remove_device("A\\1", co_installer), DWORD{ERROR_NO_SUCH_DEVINST});
    // Installing makes the calls 0x20 and 0x2, removing makes 0x1e and 0x5. The refused install
    // ends at 0x2 with 0x1f, which is ERROR_GEN_FAILURE. Removing a device that is not there adds
    // no entry.
    EXPECT_EQ(plat::win32::installer_calls(),
              (std::vector<std::string>{"0x20 A\\1 -> 0x0", "0x2 A\\1 -> 0x0", "0x1e A\\1 -> 0x0", "0x5 A\\1 -> 0x0",
                                        "0x20 A\\1 -> 0x0", "0x2 A\\1 -> 0x1f"}));
}

template <typename F>
F function(const char* module, const char* name) {
    // GetModuleHandleA does not load anything, so the test must have loaded the library first;
    // otherwise the result is null and the test's own assertion catches it.
    HMODULE m = GetModuleHandleA(module);
    return m ? reinterpret_cast<F>(GetProcAddress(m, name)) : nullptr;
}

std::vector<std::pair<DWORD, std::string>> listed(LINEPROVIDERLIST* list) {
    std::vector<std::pair<DWORD, std::string>> out;
    // Offsets in the list count bytes from its start, hence the casts to a byte pointer before
    // adding.
    auto* entries = reinterpret_cast<LINEPROVIDERENTRY*>(reinterpret_cast<uint8_t*>(list) + list->dwProviderListOffset);
    for (DWORD i = 0; i < list->dwNumProviders; ++i) {
        auto* name = reinterpret_cast<const char16_t*>(reinterpret_cast<uint8_t*>(list) + entries[i].dwProviderFilenameOffset);
        // The size is in bytes and includes the terminator: 22 / 2 - 1 = 10 characters for
        // "unimdm.tsp". Narrowing unit by unit is enough for these ASCII names.
        out.emplace_back(entries[i].dwPermanentProviderID, std::string(name, name + entries[i].dwProviderFilenameSize / 2 - 1));
    }
    return out;
}

TEST_F(InstallerTest, TelephonyProvidersAreListedAddedAndRemoved) {
    HMODULE tapi = LoadLibraryA("TAPI32.DLL");
    ASSERT_NE(tapi, nullptr);
    auto add = function<LINEADDPROVIDERW>("tapi32", "lineAddProviderW");
    auto get = function<LINEGETPROVIDERLISTW>("tapi32", "lineGetProviderListW");
    auto remove = function<LINEREMOVEPROVIDER>("tapi32", "lineRemoveProvider");
    auto caps = function<LINEGETTRANSLATECAPSW>("tapi32", "lineGetTranslateCapsW");
    ASSERT_TRUE(add && get && remove && caps);
    plat::win32::add_telephony_provider("unimdm.tsp");
    DWORD id = 0;
    EXPECT_EQ(add(reinterpret_cast<LPCWSTR>(u"tamsel.tsp"), nullptr, &id), 0);
    // Identifiers are handed out in order, and the provider added directly above already has 1.
    EXPECT_EQ(id, 2u);
    // The same file name in another case counts as the same provider.
    EXPECT_EQ(add(reinterpret_cast<LPCWSTR>(u"TAMSEL.tsp"), nullptr, &id), LINEERR_NOMULTIPLEINSTANCE);

    // Room for the header and 4 bytes more, which is too little for the two entries and their
    // names.
    std::vector<uint8_t> block(sizeof(LINEPROVIDERLIST) + 4);
    auto* list = reinterpret_cast<LINEPROVIDERLIST*>(block.data());
    list->dwTotalSize = static_cast<DWORD>(block.size());
    // A short block is not an error: the call returns 0, lists no providers and leaves the
    // required size in dwNeededSize.
    EXPECT_EQ(get(0x20000, list), 0);  // too small: only the size it needs
    EXPECT_EQ(list->dwNumProviders, 0u);
    DWORD needed = list->dwNeededSize;
    // Each name takes 22 bytes: 10 characters and a terminator, two bytes each.
    EXPECT_EQ(needed, sizeof(LINEPROVIDERLIST) + 2 * sizeof(LINEPROVIDERENTRY) + 22 + 22);
    block.assign(needed, 0);
    // assign may move the storage, so the pointer is taken again and the total size, now zeroed,
    // is set anew.
    list = reinterpret_cast<LINEPROVIDERLIST*>(block.data());
    list->dwTotalSize = needed;
    EXPECT_EQ(get(0x20000, list), 0);
    EXPECT_EQ(list->dwUsedSize, needed);
    EXPECT_EQ(listed(list), (std::vector<std::pair<DWORD, std::string>>{{1, "unimdm.tsp"}, {2, "tamsel.tsp"}}));
    // The block is large enough this time, so only the requested version can be the cause.
    EXPECT_EQ(get(0x30000, list), LINEERR_INCOMPATIBLEAPIVERSION);

    EXPECT_EQ(remove(2, nullptr), 0);
    // The identifier went away with the first removal and is not accepted a second time.
    EXPECT_EQ(remove(2, nullptr), LINEERR_INVALPARAM);
    LINETRANSLATECAPS tc{};
    tc.dwTotalSize = sizeof tc;
    EXPECT_EQ(caps(nullptr, 0x20000, &tc), 0);
    EXPECT_EQ(tc.dwNeededSize, sizeof tc);
    plat::win32::set_translate_caps_result(LINEERR_INIFILECORRUPT);
    EXPECT_EQ(caps(nullptr, 0x20000, &tc), LINEERR_INIFILECORRUPT);
    // The forced result is still in place, yet the size error is returned: the size is checked
    // first.
    tc.dwTotalSize = 8;
    EXPECT_EQ(caps(nullptr, 0x20000, &tc), LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(plat::win32::telephony_providers().size(), 1u);
    EXPECT_TRUE(FreeLibrary(tapi));
}

TEST_F(InstallerTest, FaxProvidersRegisterOnceByIdentifier) {
    HMODULE fax = LoadLibraryA("winfax.dll");
    ASSERT_NE(fax, nullptr);
    auto reg = function<PFAXREGISTERSERVICEPROVIDERW>("winfax", "FaxRegisterServiceProviderW");
    auto unreg = function<PFAXUNREGISTERSERVICEPROVIDERW>("winfax", "FaxUnregisterServiceProviderW");
    // A u literal consists of char16_t units while the calls take LPCWSTR, so each argument needs
    // this cast.
    auto w = [](const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); };
    EXPECT_TRUE(reg(w(u"{A}"), w(u"name"), w(u"image.dll"), w(u"tsp")));
    // The friendly name differs, but the identifier alone decides, whatever its case.
    EXPECT_FALSE(reg(w(u"{a}"), w(u"other"), w(u"image.dll"), w(u"tsp")));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
    plat::win32::fail_fax_register(ERROR_ACCESS_DENIED);
    // {B} is new and its arguments are complete, so the error can only be the requested one. The
    // size check below shows that nothing was stored.
    EXPECT_FALSE(reg(w(u"{B}"), w(u"n"), w(u"i"), w(u"t")));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    ASSERT_EQ(plat::win32::fax_providers().size(), 1u);
    EXPECT_EQ(plat::win32::fax_providers()[0].friendly_name, "name");
    EXPECT_TRUE(unreg(w(u"{A}")));
    // Already removed by the line above, so there is nothing left to unregister.
    EXPECT_FALSE(unreg(w(u"{A}")));
    EXPECT_TRUE(FreeLibrary(fax));
    // Taken away by a test, a library or one of its functions is not found.
    plat::win32::hide_system_export("winfax", "FaxUnregisterServiceProviderW");
    // Loaded again after the export was hidden. The library itself still loads and its other
    // function is still found.
    fax = LoadLibraryA("winfax.dll");
    EXPECT_EQ(GetProcAddress(fax, "FaxUnregisterServiceProviderW"), nullptr);
    EXPECT_NE(GetProcAddress(fax, "FaxRegisterServiceProviderW"), nullptr);
    EXPECT_TRUE(FreeLibrary(fax));
    plat::win32::hide_system_module("tapi32");
    EXPECT_EQ(LoadLibraryA("tapi32.dll"), nullptr);
}

TEST_F(InstallerTest, VersionResourceIsFoundInsideTheFile) {
    // The process id in the name keeps test processes that run side by side out of each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("verinfo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Distinct parts, so that swapped halves or a mix-up of file and product version would show.
    const WORD file[4] = {1, 2, 3, 4}, product[4] = {4, 3, 1, 9};
    auto block = plat::win32::version_resource(file, product);
    {
        // The files are written in a scope of their own, so the streams are closed and flushed
        // before anything reads them.
        std::ofstream out(dir / "with.sys", std::ios::binary);
        // The length is given because the text contains a zero byte. After these 8 bytes the block
        // starts at offset 8, a multiple of 4, which is where the search looks.
        out.write("MZ\x90\x00junk", 8);  // the block lies at an aligned offset
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        std::ofstream(dir / "without.sys") << "MZ plain";
        // A signature too close to the end holds no whole block.
        std::ofstream cut(dir / "cut.sys", std::ios::binary);
        cut.write(reinterpret_cast<const char*>(block.data()), 20);
    }
    plat::win32::set_windows_dir(dir.string());
    char windows[MAX_PATH];
    ASSERT_EQ(GetWindowsDirectoryA(windows, sizeof windows), dir.string().size());
    // Joined with a backslash, as Windows code would do, although the file lies in a host
    // directory.
    std::string with = dir.string() + "\\with.sys";
    EXPECT_EQ(GetFileAttributesA(with.c_str()), DWORD{FILE_ATTRIBUTE_NORMAL});
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeA(with.c_str(), &handle);
    ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
    std::vector<uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(with.c_str(), handle, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // `fixed` points into `data`, so the vector must stay alive and unresized while it is read.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00040003u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010009u);
    EXPECT_FALSE(VerQueryValueA(data.data(), "\\StringFileInfo", reinterpret_cast<LPVOID*>(&fixed), &length));
    // Valid arguments and a good file follow, so the error can only be the requested one.
    plat::win32::fail_version_read(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(GetFileVersionInfoA(with.c_str(), handle, size, data.data()));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    // Three ways to have no resource: no signature in the file, a signature with only 20 bytes of
    // the block behind it, and no file at all.
    for (const char* name : {"without.sys", "cut.sys", "missing.sys"})
        EXPECT_EQ(GetFileVersionInfoSizeA((dir / name).string().c_str(), &handle), 0u) << name;
    EXPECT_EQ(GetFileAttributesA((dir / "missing.sys").string().c_str()), INVALID_FILE_ATTRIBUTES);
    plat::win32::set_windows_dir("");
    EXPECT_EQ(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    std::filesystem::remove_all(dir);
}

TEST_F(InstallerTest, ServicesStartAndStopThroughTheirPendingStates) {
    plat::win32::set_service("Fax", SERVICE_STOPPED);
    // The start or stop takes 1000 ms, the wait hint reported meanwhile is 5000 ms, and the last
    // flag marks a service that hangs.
    plat::win32::set_service_timing("Fax", {1000, 5000, false});
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenServiceA(scm, "Fax", SERVICE_ALL_ACCESS);
    ASSERT_NE(s, nullptr);
    SERVICE_STATUS status{};
    // A service that is already stopped takes no stop request, and the attempt is not recorded
    // among the controls.
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_NOT_ACTIVE});
    ASSERT_TRUE(StartServiceA(s, 0, nullptr));
    ASSERT_TRUE(QueryServiceStatus(s, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_START_PENDING});
    EXPECT_EQ(status.dwWaitHint, 5000u);
    // Remembered because a moving check point is how a caller tells a slow start from a stuck one.
    DWORD check_point = status.dwCheckPoint;
    // Sleep moves the virtual clock, so the test takes no real half second. At 500 of 1000 ms the
    // start is still pending.
    Sleep(500);
    ASSERT_TRUE(QueryServiceStatus(s, &status));
    EXPECT_GT(status.dwCheckPoint, check_point);
    // A start that is still pending already counts as running for a second start request.
    EXPECT_FALSE(StartServiceA(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_ALREADY_RUNNING});
    // Completes the 1000 ms, after which the service reports that it runs.
    Sleep(500);
    ASSERT_TRUE(QueryServiceStatus(s, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_RUNNING});
    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOP_PENDING});
    // Stopping takes the same 1000 ms as starting did.
    Sleep(1000);
    EXPECT_EQ(plat::win32::service_state("Fax"), DWORD{SERVICE_STOPPED});
    // A hung one stays pending and its check point stands still.
    plat::win32::set_service_timing("Fax", {0, 5000, true});
    ASSERT_TRUE(StartServiceA(s, 0, nullptr));
    ASSERT_TRUE(QueryServiceStatus(s, &status));
    check_point = status.dwCheckPoint;
    // Far beyond the 5000 ms hint, and still neither the state nor the check point has moved.
    Sleep(60000);
    ASSERT_TRUE(QueryServiceStatus(s, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_START_PENDING});
    EXPECT_EQ(status.dwCheckPoint, check_point);
    // Only accepted requests are listed, with the service name in lower case. The early stop and
    // the second start were refused and do not appear.
    EXPECT_EQ(plat::win32::service_controls(), (std::vector<std::string>{"start fax", "stop fax", "start fax"}));
    CloseServiceHandle(s);
    CloseServiceHandle(scm);
}

}  // namespace
