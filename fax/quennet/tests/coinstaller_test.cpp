/*
 * Drives the co-installer through installs and removals on a simulated machine and checks what is
 * left in the provider lists, the registry, the service controls and the event log. The Gate tests
 * cover the driver version check that can halt an install, the Stack tests the registration with
 * the first board and its undoing with the last. Some tests go through install() and remove(),
 * others add a device node and send one function code to look at a single step. Tables of cases
 * arrange one condition at a time and mostly call fresh() after each, because providers, events
 * and counters would otherwise carry over.
 */
#include <cstring>
#include <functional>

#include "fixture.h"

namespace {

using namespace quennet_test;
using plat::win32::event_log;
using plat::win32::fax_providers;
using plat::win32::service_controls;

class Gate : public Quennet {};
class Stack : public Quennet {};

TEST_F(Gate, ModuleLoadsAndOtherFunctionsDoNothing) {
    ASSERT_NE(co_installer_, nullptr);
    // One board is present, so a function that wrongly ran the finishing step would count a first
    // board and leave calls, controls or events behind.
    plat::win32::add_device_node(board(1));
    for (DWORD f : {DIF_SELECTDEVICE, DIF_ASSIGNRESOURCES, DIF_PROPERTIES, DIF_INSTALLINTERFACES,
                    DIF_REGISTER_COINSTALLERS, DIF_INSTALLDEVICEFILES})
        EXPECT_EQ(plat::win32::call_co_installer(co_installer_, f, board(1).instance_id), DWORD{NO_ERROR}) << f;
    EXPECT_TRUE(plat::win32::telephony_calls().empty());
    EXPECT_TRUE(service_controls().empty());
    EXPECT_TRUE(event_log().empty());
}

// The parts are compared from the left: 4.3.1 is accepted and 4.3.0 refused, while 4.4.0 passes
// although its third part is 0. A version that was read and found too old logs 0x40000007 before
// 0x80000003; with no version to read only the second is logged.
TEST_F(Gate, ProductVersionDecides) {
    struct Case {
        std::vector<WORD> product;
        DWORD answer;
        std::vector<DWORD> events;
    } cases[] = {
        {{4, 3, 1, 0}, NO_ERROR, {}},
        {{4, 3, 2, 7}, NO_ERROR, {}},
        {{5, 0, 0, 0}, NO_ERROR, {}},
        {{4, 4, 0, 0}, NO_ERROR, {}},
        {{4, 3, 0, 0xFFFF}, ERROR_GEN_FAILURE, {0x40000007, 0x80000003}},  // the fourth part does not count
        {{4, 2, 9, 0}, ERROR_GEN_FAILURE, {0x40000007, 0x80000003}},
        {{3, 9, 9, 9}, ERROR_GEN_FAILURE, {0x40000007, 0x80000003}},
        {{}, ERROR_GEN_FAILURE, {0x80000003}},  // no version information
    };
    for (auto& c : cases) {
        write_driver(c.product);
        // The node is put in place directly and only DIF_INSTALLDEVICE is sent, so an accepted
        // version leads to no registration here and the event list holds nothing but the version
        // check's own entries.
        plat::win32::add_device_node(board(1));
        EXPECT_EQ(plat::win32::call_co_installer(co_installer_, DIF_INSTALLDEVICE, board(1).instance_id), c.answer)
            << c.product.size();
        EXPECT_EQ(events(), c.events);
        fresh();
    }
}

TEST_F(Gate, UnreadableVersionStopsTheInstallAndTheBoardIsNotAdded) {
    // This version would be refused if it were read, but with two events. The single 0x80000003
    // below shows that the failed read decided.
    write_driver({4, 2, 0, 0});
    plat::win32::fail_version_read(ERROR_ACCESS_DENIED);
    EXPECT_EQ(install(1), DWORD{ERROR_GEN_FAILURE});
    EXPECT_EQ(events(), std::vector<DWORD>{0x80000003});
    EXPECT_TRUE(plat::win32::device_nodes().empty());
    EXPECT_TRUE(plat::win32::telephony_providers().empty());
}

// Without a driver to judge, the install goes on.
TEST_F(Gate, MissingDriverInstalls) {
    // The driver on disk is too old on purpose: a case that still reached it would be refused, so
    // NO_ERROR proves that the file was not found.
    write_driver({4, 0, 0, 0});
    // The case without an image path stores a number under the value's name: the value exists, but
    // it is not a string.
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"no service key", [] { plat::nt::registry_clear(); }},
        {"no image path", [] { plat::nt::registry_set_dword(kServiceKey, "ImagePath", 1); }},
        {"image path longer than its 200 bytes",
         [] { plat::nt::registry_set_string(kServiceKey, "ImagePath", std::string(200, 'a')); }},
        {"no Windows directory", [] { plat::win32::set_windows_dir(""); }},
        {"no such file", [] { plat::nt::registry_set_string(kServiceKey, "ImagePath", "System32\\drivers\\none.sys"); }},
        // Only the "\SystemRoot\" prefix is dropped: an absolute path names no file under the directory.
        {"absolute path", [] { plat::nt::registry_set_string(kServiceKey, "ImagePath", "C:\\WINDOWS\\wfax.sys"); }},
    };
    for (auto& c : cases) {
        // The path and the Windows directory are put back on each pass because this loop does not
        // call fresh(); the first case even empties the whole registry.
        plat::nt::registry_set_string(kServiceKey, "ImagePath", "\\SystemRoot\\System32\\drivers\\wfax.sys");
        plat::win32::set_windows_dir((folder_ / "WINDOWS").string());
        c.arrange();
        plat::win32::add_device_node(board(1));
        EXPECT_EQ(plat::win32::call_co_installer(co_installer_, DIF_INSTALLDEVICE, board(1).instance_id),
                  DWORD{NO_ERROR})
            << c.what;
        // The next pass adds a node with the same instance id, so this one has to go first.
        plat::win32::remove_device_node(board(1).instance_id);
    }
    EXPECT_TRUE(event_log().empty());
    // The same old file is refused once the path reaches it, without the prefix as well.
    plat::nt::registry_set_string(kServiceKey, "ImagePath", "System32\\drivers\\wfax.sys");
    EXPECT_EQ(install(1), DWORD{ERROR_GEN_FAILURE});
}

TEST_F(Stack, FirstBoardRegistersEverythingOnce) {
    // The service takes 3 s to change state, within its hint of 4 s, so the registration and the
    // restart both have to wait for it.
    plat::win32::set_service_timing("Fax", {3000, 4000, false});
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    EXPECT_EQ(SnapIn::registrations, 1u);
    EXPECT_TRUE(plat::nt::registry_key_exists(kSnapInKey));
    EXPECT_TRUE(tamsel_listed());
    ASSERT_EQ(fax_providers().size(), 1u);
    EXPECT_EQ(fax_providers()[0].guid, "{59b6b675-97ee-4ca4-b7ab-a3c5814f20dd}");
    EXPECT_EQ(fax_providers()[0].friendly_name, "Wrenhollow FSP");
    EXPECT_EQ(fax_providers()[0].image_name, "%SYSTEMROOT%\\System32\\vuzovoz.dll");
    EXPECT_EQ(fax_providers()[0].tsp_name, "Wrenhollow Fax Telephony Service Provider");
    // Started for the registration, then restarted since every board is known.
    EXPECT_EQ(service_controls(), (std::vector<std::string>{"start fax", "stop fax", "start fax"}));
    EXPECT_EQ(plat::win32::service_state("Fax"), DWORD{SERVICE_RUNNING});
    EXPECT_TRUE(event_log().empty());
    EXPECT_NE(GetModuleHandleA("tapi32"), nullptr);  // kept loaded
    EXPECT_EQ(GetModuleHandleA("winfax"), nullptr);  // loaded for each call only

    // With two devices the count is no longer 1, so nothing is registered again. Both are known
    // boards, so the service is restarted once more: three controls from the first install plus a
    // stop and a start make the five below.
    ASSERT_EQ(install(2), DWORD{NO_ERROR});
    EXPECT_EQ(SnapIn::registrations, 1u);
    EXPECT_EQ(fax_providers().size(), 1u);
    EXPECT_EQ(plat::win32::telephony_providers().size(), 1u);
    EXPECT_EQ(service_controls().size(), 5u);
    EXPECT_TRUE(event_log().empty());
}

TEST_F(Stack, RestartOnlyWhenEveryWfaxDeviceIsAKnownBoard) {
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    size_t controls = service_controls().size();
    // Counted by service there are now two devices, by hardware id still one, because this
    // subsystem is not a known board's. The counts differ, so there is no restart.
    ASSERT_EQ(install(2, "PCI\\VEN_7D1A&DEV_5A70&SUBSYS_00000000"), DWORD{NO_ERROR});
    EXPECT_EQ(service_controls().size(), controls);
    ASSERT_EQ(install(3, "PCI\\VEN_7D1A&DEV_5A50&SUBSYS_5A507D1A"), DWORD{NO_ERROR});
    EXPECT_EQ(service_controls().size(), controls);  // three by service, two by hardware id
    // Devices of other drivers count for neither.
    plat::win32::add_device_node(board(9, "PCI\\VEN_1234&DEV_0001", "other"));
    // Taking the unknown board away leaves two devices by either count; board 4 makes it three and
    // three, and the restart adds its two controls. The node is removed without going through the
    // co-installer.
    plat::win32::remove_device_node(board(2).instance_id);
    ASSERT_EQ(install(4, "PCI\\VEN_7D1A&DEV_5A70&SUBSYS_90307D1B"), DWORD{NO_ERROR});
    EXPECT_EQ(service_controls().size(), controls + 2);
}

TEST_F(Stack, AlreadyListedTelephonyProviderIsNotAddedAgain) {
    plat::win32::add_telephony_provider("unimdm.tsp");
    // Upper case, and second in the list: the name must be matched without regard to case and
    // beyond the first entry.
    plat::win32::add_telephony_provider("TAMSEL.TSP");
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    for (auto& call : plat::win32::telephony_calls()) EXPECT_EQ(call.find("lineAddProviderW"), std::string::npos);
    EXPECT_EQ(fax_providers().size(), 1u);
    EXPECT_TRUE(event_log().empty());
}

TEST_F(Stack, RemovalOfTheLastBoardUndoesTheRegistrations) {
    plat::win32::add_telephony_provider("unimdm.tsp");
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    ASSERT_EQ(install(2), DWORD{NO_ERROR});
    // A key two levels further down: the removal must delete the whole tree, since RegDeleteKey
    // refuses a key that still has subkeys.
    plat::nt::registry_set_string(std::string(kStackKey) + "\\SnapIn\\Deeper", "x", "y");
    // Both boards are still counted while the first is being removed, so remove_board() returns
    // before it undoes anything. At the second removal the count is 1 and the registrations go.
    EXPECT_EQ(remove(1), DWORD{NO_ERROR});
    EXPECT_TRUE(tamsel_listed());
    EXPECT_EQ(fax_providers().size(), 1u);
    EXPECT_TRUE(plat::nt::registry_key_exists(kStackKey));

    EXPECT_EQ(remove(2), DWORD{NO_ERROR});
    EXPECT_FALSE(tamsel_listed());
    EXPECT_EQ(plat::win32::telephony_providers().size(), 1u);  // the other provider stays
    EXPECT_TRUE(fax_providers().empty());
    EXPECT_FALSE(plat::nt::registry_key_exists(kStackKey));
    EXPECT_TRUE(plat::nt::registry_key_exists("\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology"));
    EXPECT_TRUE(plat::nt::registry_key_exists(kSnapInKey));  // the snap-in's registration stays
    EXPECT_TRUE(event_log().empty());
}

TEST_F(Stack, RemovalGoesOnPastEveryFailure) {
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    // The fax provider can no longer be unregistered, yet the telephony provider and the stack key
    // must still be removed.
    plat::win32::hide_system_module("winfax");
    EXPECT_EQ(remove(1), DWORD{NO_ERROR});
    EXPECT_FALSE(tamsel_listed());
    EXPECT_FALSE(plat::nt::registry_key_exists(kStackKey));
    EXPECT_TRUE(event_log().empty());
    // Nothing left to undo: a second removal finds the same state and reports nothing either.
    plat::win32::add_device_node(board(1));
    EXPECT_EQ(remove(1), DWORD{NO_ERROR});
    EXPECT_TRUE(event_log().empty());
}

TEST_F(Stack, SnapInFailuresAreReportedAndTakenBack) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Calls expected to DllUnregisterServer: one only where DllRegisterServer ran and returned
        // a failure. In the other cases register_snap_in() gives up before anything was
        // registered.
        unsigned removals;
    } cases[] = {
        {"no location", [] { plat::nt::registry_set_dword(kResetValues, "SNAPIN_LOCATION", 0); }, 0},
        {"no library", [] { plat::nt::registry_set_string(kResetValues, "SNAPIN_LOCATION", "C:\\none.dll"); }, 0},
        {"no entry point",
         [] {
             // This library loads but exports nothing, so the lookup of DllRegisterServer fails
             // and no removal is tried.
             plat::win32::register_module("bare.dll", &SnapIn::bare);
             plat::nt::registry_set_string(kResetValues, "SNAPIN_LOCATION", "bare.dll");
         },
         0},
        {"refused", [] { SnapIn::result = static_cast<LONG>(0x80004005); }, 1},
    };
    for (auto& c : cases) {
        c.arrange();
        ASSERT_EQ(install(1), DWORD{NO_ERROR}) << c.what;
        EXPECT_EQ(events(), std::vector<DWORD>{0xC0000004}) << c.what;
        EXPECT_EQ(SnapIn::removals, c.removals) << c.what;
        // SnapIn::do_register() writes its key even when it returns a failure, so in the refused
        // case the key is gone only because the removal ran.
        EXPECT_FALSE(plat::nt::registry_key_exists(kSnapInKey)) << c.what;
        // The rest of the stack is registered all the same.
        EXPECT_TRUE(tamsel_listed()) << c.what;
        EXPECT_EQ(fax_providers().size(), 1u) << c.what;
        fresh();
    }
}

// The telephony provider and the fax device provider come together or not at all.
TEST_F(Stack, PairFailuresAreReportedAndLeaveNoHalfRegistration) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Expected events in the order they are logged. 0x40000008 follows a failure only when the
        // add gave an id: a refused add leaves added_id at 0 and logs 0xC0000006 alone, while an
        // add followed by unreadable dialling locations logs 0xC0000006 and then 0x40000008.
        std::vector<DWORD> events;
        // Whether tamsel stays listed after the install. An answer of ERROR_ALREADY_EXISTS from
        // the fax registration counts as success, so the pair is kept.
        bool registered;
    } cases[] = {
        {"add refused", [] { plat::win32::fail_add_provider(LINEERR_NOMEM); }, {0xC0000006}, false},
        {"add claims success but lists nothing", [] { plat::win32::fail_add_provider(0); }, {0xC0000006}, false},
        {"no telephony library", [] { plat::win32::hide_system_module("tapi32"); }, {0xC0000006}, false},
        // Added but not seen in a list: taken back by the id the add gave.
        {"no provider list", [] { plat::win32::hide_system_export("tapi32", "lineGetProviderListW"); },
         {0xC0000006, 0x40000008}, false},
        {"dialling locations unreadable",
         [] { plat::win32::set_translate_caps_result(LINEERR_OPERATIONFAILED); },
         {0xC0000006, 0x40000008},
         false},
        {"no dialling location yet", [] { plat::win32::set_translate_caps_result(LINEERR_INIFILECORRUPT); }, {}, true},
        {"no translate function", [] { plat::win32::hide_system_export("tapi32", "lineGetTranslateCapsW"); },
         {0xC0000006, 0x40000008}, false},
        {"fax provider refused", [] { plat::win32::fail_fax_register(ERROR_ACCESS_DENIED); }, {0xC0000005, 0x40000008},
         false},
        {"fax provider already there", [] { plat::win32::fail_fax_register(ERROR_ALREADY_EXISTS); }, {}, true},
        {"no fax library", [] { plat::win32::hide_system_module("winfax"); }, {0xC0000005, 0x40000008}, false},
        {"no register function", [] { plat::win32::hide_system_export("winfax", "FaxRegisterServiceProviderW"); },
         {0xC0000005, 0x40000008}, false},
    };
    for (auto& c : cases) {
        c.arrange();
        ASSERT_EQ(install(1), DWORD{NO_ERROR}) << c.what;
        EXPECT_EQ(events(), c.events) << c.what;
        EXPECT_EQ(tamsel_listed(), c.registered) << c.what;
        // In the case of a fax provider already there, the call is made to fail with that error
        // and enters nothing in the machine's list, so 0 is expected although the install
        // succeeded.
        EXPECT_EQ(fax_providers().size(), c.registered && c.events.empty() && std::string(c.what) != "fax provider already there" ? 1u : 0u) << c.what;
        // The snap-in is registered before the pair and does not depend on it, so it is registered
        // once in every case.
        EXPECT_EQ(SnapIn::registrations, 1u) << c.what;
        // The removal of the board then finds a consistent state and reports nothing.
        EXPECT_EQ(remove(1), DWORD{NO_ERROR}) << c.what;
        EXPECT_FALSE(tamsel_listed()) << c.what;
        // events() returns the whole log since the last restart, so an unchanged list means that
        // the removal added nothing.
        EXPECT_EQ(events(), c.events) << c.what;
        fresh();
    }
}

// A provider already listed before the install is not the co-installer's to take back.
TEST_F(Stack, ProviderFoundListedStaysWhenTheFaxProviderFails) {
    // add_telephony_provider() finds the name and returns without setting added_id. The fax
    // failure is then reported alone, with no removal and no 0x40000008.
    plat::win32::add_telephony_provider("tamsel.tsp");
    plat::win32::fail_fax_register(ERROR_ACCESS_DENIED);
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    EXPECT_EQ(events(), std::vector<DWORD>{0xC0000005});
    EXPECT_TRUE(tamsel_listed());
}

// The provider list comes from outside: entries and names that leave the used part are skipped.
TEST_F(Stack, HostileProviderListIsReadWithinItsBounds) {
    // Header, three entries and one name: 22 bytes hold the ten UTF-16 characters of "tamsel.tsp"
    // and their terminator.
    std::vector<uint8_t> list(sizeof(LINEPROVIDERLIST) + 3 * sizeof(LINEPROVIDERENTRY) + 22, 0);
    auto* head = reinterpret_cast<LINEPROVIDERLIST*>(list.data());
    head->dwTotalSize = 8184;
    // The used size ends right after the name, far below the total of 8184 bytes, so a check
    // against the block alone would let the second entry through.
    head->dwUsedSize = static_cast<DWORD>(list.size());
    // At 12 bytes an entry this count comes to 0x300000000 bytes. Its low 32 bits are 0, so a
    // product kept in 32 bits would seem to fit.
    head->dwNumProviders = 0x40000000;  // far more than fit
    head->dwProviderListOffset = sizeof(LINEPROVIDERLIST);
    auto* entries = reinterpret_cast<LINEPROVIDERENTRY*>(list.data() + sizeof(LINEPROVIDERLIST));
    DWORD name = static_cast<DWORD>(list.size() - 22);
    std::u16string tamsel = u"tamsel.tsp";
    std::memcpy(list.data() + name, tamsel.c_str(), 22);
    // 0xFFFFFFF0 + 22 is 0x100000006, which wraps to 6 in 32 bits; the offset itself has to be
    // checked, not just a 32-bit sum.
    entries[0] = {7, 22, 0xFFFFFFF0};     // name far outside
    entries[1] = {8, 0x100, name};        // name runs past the used size
    entries[2] = {9, 22, name + 1};       // odd offset
    // The prepared list answers one read. The read after the add must see the machine's own list,
    // or the install would log 0xC0000006.
    plat::win32::reply_provider_list(list, 1);
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    EXPECT_TRUE(tamsel_listed());  // not found in the hostile list, so added
    EXPECT_TRUE(event_log().empty()) << events().size();
    // The same entry inside its bounds is found, and removed by its id.
    entries[2] = {9, 22, name};
    plat::win32::reply_provider_list(list, 1);
    EXPECT_EQ(remove(1), DWORD{NO_ERROR});
    auto calls = plat::win32::telephony_calls();
    // The id comes from the prepared list and the machine has no provider 9, so the call fails.
    // remove_telephony_provider() ignores the result, and the removal still answers NO_ERROR.
    EXPECT_EQ(calls.back(), "lineRemoveProvider 9 -> 0x80000032");
}

TEST_F(Stack, DevicePropertiesAreAskedAgainWhileTheyGrow) {
    plat::win32::add_device_node(board(1));
    // Both properties have to be read in full. If the service name were lost, no device would be
    // counted and nothing registered; if the hardware id were lost, the counts would be 1 and 0
    // and the restart would not happen.
    plat::win32::grow_device_property(SPDRP_SERVICE, 16, 3);
    plat::win32::grow_device_property(SPDRP_HARDWAREID, 40, 3);
    ASSERT_EQ(plat::win32::call_co_installer(co_installer_, DIF_NEWDEVICEWIZARD_FINISHINSTALL, board(1).instance_id),
              DWORD{NO_ERROR});
    EXPECT_TRUE(tamsel_listed());
    EXPECT_EQ(service_controls().size(), 3u);  // counted by both properties
}

TEST_F(Stack, DeviceWhosePropertyCannotBeReadIsNotCounted) {
    plat::win32::add_device_node(board(1));
    plat::win32::add_device_node(board(2));
    // Only one read of the service name fails, so one of the two nodes drops out of the count by
    // service while both still count by hardware id.
    plat::win32::fail_device_property(SPDRP_SERVICE, ERROR_INVALID_DATA, 1);
    ASSERT_EQ(plat::win32::call_co_installer(co_installer_, DIF_NEWDEVICEWIZARD_FINISHINSTALL, board(1).instance_id),
              DWORD{NO_ERROR});
    EXPECT_TRUE(tamsel_listed());  // one of two counted: taken for the first board
    EXPECT_TRUE(service_controls().size() == 1u);  // two by hardware id, one by service: no restart
}

TEST_F(Stack, FaxServiceWaits) {
    struct Case {
        const char* what;
        plat::win32::ServiceTiming timing;
        DWORD state_after;
        // Bounds for the whole install. With a hint of 3000 ms a tenth is 300 ms, raised to 1 s,
        // and the wait ends at 4 s, the first step past the hint; two such waits take 8 s. With
        // 150000 ms a tenth is 15 s, cut to 10 s, so each wait ends at 160 s.
        DWORD least_ms, most_ms;
    } cases[] = {
        {"at once", {0, 2000, false}, SERVICE_RUNNING, 0, 0},
        {"pending 2.5 s", {2500, 2000, false}, SERVICE_RUNNING, 2 * 2500, 2 * 2500 + 2 * 3 * 1000},
        // Waits of a tenth of the hint, at least 1 s and at most 10 s, given up past the hint: once
        // for the start, once for the stop of the restart (whose start then finds it not stopped).
        {"hung, short hint", {0, 3000, true}, SERVICE_STOP_PENDING, 2 * 4000, 2 * 4000},
        {"hung, long hint", {0, 150000, true}, SERVICE_STOP_PENDING, 2 * 160000, 2 * 160000},
    };
    for (auto& c : cases) {
        plat::win32::set_service_timing("Fax", c.timing);
        DWORD start = GetTickCount();
        ASSERT_EQ(install(1), DWORD{NO_ERROR}) << c.what;
        // The unsigned difference stays right even if the tick count wraps during the install.
        DWORD took = GetTickCount() - start;
        EXPECT_GE(took, c.least_ms) << c.what;
        EXPECT_LE(took, c.most_ms) << c.what;
        EXPECT_EQ(plat::win32::service_state("Fax"), c.state_after) << c.what;
        fresh();
    }
}

TEST_F(Stack, MissingOrRunningFaxServiceCountsAsStarted) {
    // Without the service there is nothing to control, but the fax provider must still be
    // registered.
    plat::win32::remove_service("Fax");
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    EXPECT_TRUE(service_controls().empty());
    EXPECT_EQ(fax_providers().size(), 1u);
    fresh();
    plat::win32::set_service("Fax", SERVICE_RUNNING);
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    // A service already running is not started for the registration, so only the two controls of
    // the restart remain.
    EXPECT_EQ(service_controls(), (std::vector<std::string>{"stop fax", "start fax"}));
}

TEST_F(Stack, MessageTableHoldsEveryText) {
    struct Case {
        DWORD id;
        WORD type, category;
        const char* begins;
        const char* holds;
    } cases[] = {
        {0x80000003, EVENTLOG_WARNING_TYPE, 1, "The installation of the Wrenhollow WFAX 4.3.2 driver was halted",
         "on this topic, visit:\r\nhttps://"},
        {0x40000007, EVENTLOG_INFORMATION_TYPE, 2, "The previous installation of the Wrenhollow driver",
         "/support/shared_fax."},
        {0xC0000004, EVENTLOG_ERROR_TYPE, 2, "Wrenhollow Snap-in for Microsoft Fax Manager could not be registered",
         "/products/shared_fax/registration."},
        {0xC0000005, EVENTLOG_ERROR_TYPE, 2, "Wrenhollow Fax Service Provider could not be installed correctly.",
         "/support/shared_fax/ to acquire extra information about the product."},
        {0xC0000006, EVENTLOG_ERROR_TYPE, 2, "Wrenhollow Telephony Service Provider could not be installed",
         "to acquire extra information about the product"},
        {0x40000008, EVENTLOG_INFORMATION_TYPE, 2, "Wrenhollow Telephony Service Provider was removed again", "both."},
    };
    char text[2048];
    for (auto& c : cases) {
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, c.id, 0, text,
                                 sizeof text, nullptr);
        // Stops here on a text that is too short, since the substr() below needs at least two
        // characters.
        ASSERT_GT(n, 2u) << std::hex << c.id;
        std::string s(text, n);
        EXPECT_EQ(s.rfind(c.begins, 0), 0u) << s;
        EXPECT_NE(s.find(c.holds), std::string::npos) << s;
        EXPECT_EQ(s.substr(s.size() - 2), "\r\n") << s;
    }
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, 0x1234, 0, text,
                             sizeof text, nullptr),
              0u);
    // Read right after the failed call, before another call can replace the last error.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_MR_MID_NOT_FOUND});
    // The entries' types and categories as the table gives them.
    plat::win32::fail_fax_register(ERROR_ACCESS_DENIED);
    // Two faults in one install give three entries: the snap-in failure, the fax provider failure
    // and the telephony provider taken back. 0xC0000006 is not among them, because the telephony
    // part itself succeeds.
    plat::nt::registry_set_dword(kResetValues, "SNAPIN_LOCATION", 0);
    ASSERT_EQ(install(1), DWORD{NO_ERROR});
    // The old driver is written only after the install, which it would have halted before any
    // registration; it adds the last two entries.
    write_driver({4, 0, 0, 0});
    plat::win32::add_device_node(board(3));
    plat::win32::call_co_installer(co_installer_, DIF_INSTALLDEVICE, board(3).instance_id);
    for (auto& e : event_log())
        for (auto& c : cases)
            if (c.id == e.id) {
                EXPECT_EQ(e.type, c.type) << std::hex << e.id;
                EXPECT_EQ(e.category, c.category) << std::hex << e.id;
            }
    EXPECT_EQ(events(), (std::vector<DWORD>{0xC0000004, 0xC0000005, 0x40000008, 0x40000007, 0x80000003}));
    // Each event source opened for a report must have been closed again.
    EXPECT_EQ(plat::win32::open_event_sources(), 0u);
}

}  // namespace
