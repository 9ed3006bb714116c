// quennet as the device installer loads it, on a machine with the board software's keys, the
// platform fax service, the driver file under the Windows directory and a snap-in to register.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "win32/tapi.h"

namespace quennet_test {

// The machine's registry is addressed by NT path, where \Registry\Machine is HKEY_LOCAL_MACHINE.
// SnapIn::do_unregister() spells the snap-in key in its Win32 form, so the two must be changed
// together.
constexpr char kServiceKey[] = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\wfax";
constexpr char kStackKey[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP";
constexpr char kResetValues[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\ResetValues";
constexpr char kSnapInKey[] = "\\Registry\\Machine\\SOFTWARE\\Classes\\CLSID\\snap-in";
constexpr char kBoardId[] = "PCI\\VEN_7D1A&DEV_5A70&SUBSYS_90507D1B";
constexpr GUID kMultifunctionClass = {0x4d36e971, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The snap-in the co-installer registers: it writes a key, or fails as a test asks.
struct SnapIn {
    static inline LONG result = 0;
    // Static because the entry points are plain functions without an object; arrange() sets them
    // back for each test and each case.
    static inline unsigned registrations = 0, removals = 0;
    static LONG WINAPI do_register() {
        ++registrations;
        // The key is written before the result is returned, so a registration that fails leaves
        // something for the removal to take back.
        plat::nt::registry_set_string(kSnapInKey, "", "registered");
        return result;
    }
    static LONG WINAPI do_unregister() {
        ++removals;
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\snap-in");
        return 0;
    }
    // The null entry ends the table. bare() returns the address of that third entry, which makes
    // an empty table, so its index must follow when exports are added.
    static inline const WIN32_EXPORT exports[] = {{1, "DllRegisterServer", reinterpret_cast<LPVOID>(&do_register)},
                                                  {2, "DllUnregisterServer", reinterpret_cast<LPVOID>(&do_unregister)},
                                                  {0, nullptr, nullptr}};
    static const WIN32_EXPORT* WINAPI directory() { return exports; }
    // A library without the registration entry points.
    static const WIN32_EXPORT* WINAPI bare() { return &exports[2]; }
};

class Quennet : public plat::testing::Machine {
protected:
    // Everything is arranged in the constructor, so a test body starts with the module loaded and
    // can change the machine before its first install.
    Quennet() { arrange(); }
    ~Quennet() override {
        if (module_) FreeLibrary(module_);
        std::filesystem::remove_all(folder_);
    }

    // For a table of cases: the module unloaded, the machine checked and started afresh.
    void fresh() {
        // The module goes before the machine restarts and is loaded again by arrange(). It
        // remembers failed library loads, and a case that hides tapi32 must not affect the next
        // one.
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        restart();
        arrange();
    }

    void arrange() {
        // The process id and the test's name keep tests that run side by side out of each other's
        // files. Cases within one test share the folder, and arrange() writes the driver again.
        folder_ = std::filesystem::temp_directory_path() /
                  ("quennet_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_ / "WINDOWS" / "System32" / "drivers");
        plat::win32::set_windows_dir((folder_ / "WINDOWS").string());
        plat::nt::registry_set_string(kServiceKey, "ImagePath", "\\SystemRoot\\System32\\drivers\\wfax.sys");
        // A version the check accepts, so installs go through unless a test writes another one.
        write_driver({4, 3, 2, 0});
        SnapIn::result = 0;
        SnapIn::registrations = SnapIn::removals = 0;
        plat::win32::register_module("wfaxsnap.dll", &SnapIn::directory);
        // The location is a full path while the module is registered under its bare file name; the
        // two must end in the same name for the load to succeed.
        plat::nt::registry_set_string(kResetValues, "SNAPIN_LOCATION", "C:\\Program Files\\Wrenhollow\\wfaxsnap.dll");
        plat::nt::registry_set_string(std::string(kStackKey) + "\\Parameters", "directory", "C:\\fax");
        // Stopped at first, so the first install has to start it, which shows up as the first
        // control.
        plat::win32::set_service("Fax", SERVICE_STOPPED);
        plat::win32::set_module_dir(QUENNET_MODULE_DIR);
        module_ = LoadLibraryA("quennet");
        if (module_)
            co_installer_ = reinterpret_cast<plat::win32::CoInstallerProc>(GetProcAddress(module_, "WRENHOLLOWCoInstaller"));
    }

    // The board driver file with this product version (no version resource when empty).
    void write_driver(std::vector<WORD> product, const std::string& at = "WINDOWS/System32/drivers/wfax.sys") {
        // Opening the stream empties the file, so a second call replaces the earlier driver.
        std::ofstream out(folder_ / at, std::ios::binary);
        out << "MZ-image";  // the resource lies at an aligned offset inside the file
        // The file then exists without version information, which halts the install; a file that
        // is not there lets it go on.
        if (product.empty()) return;
        const WORD file[4] = {1, 0, 0, 0};
        // A product version that is not empty must have at least four parts.
        const WORD p[4] = {product[0], product[1], product[2], product[3]};
        auto block = plat::win32::version_resource(file, p);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }

    static plat::win32::DeviceNode board(int n, const std::string& hardware_id = kBoardId,
                                         const std::string& service = "Wfax") {
        plat::win32::DeviceNode node;
        // The instance id depends on the number alone, not on the hardware id, so remove(n) also
        // finds a board installed with another id.
        node.instance_id = "PCI\\VEN_7D1A&DEV_5A70\\" + std::to_string(n);
        node.class_guid = kMultifunctionClass;
        node.service = service;
        // Every node carries the general id as well. It does not make a known board:
        // RestartOnlyWhenEveryWfaxDeviceIsAKnownBoard relies on the first id alone deciding.
        node.hardware_ids = {hardware_id, "PCI\\VEN_7D1A&DEV_5A70"};
        return node;
    }

    DWORD install(int n, const std::string& hardware_id = kBoardId) {
        return plat::win32::install_device(board(n, hardware_id), co_installer_);
    }
    DWORD remove(int n) { return plat::win32::remove_device(board(n).instance_id, co_installer_); }

    // Ids in the order they were logged, checking on the way that each entry has the
    // co-installer's source and no insert strings. The log is not cleared, so a later call returns
    // the earlier ids too.
    static std::vector<DWORD> events() {
        std::vector<DWORD> ids;
        for (auto& e : plat::win32::event_log()) {
            EXPECT_EQ(e.source, "Wrenhollow Device Coinstaller");
            EXPECT_TRUE(e.strings.empty());
            ids.push_back(e.id);
        }
        return ids;
    }
    static bool tamsel_listed() {
        for (auto& p : plat::win32::telephony_providers())
            if (p.file_name == "tamsel.tsp") return true;
        return false;
    }

    std::filesystem::path folder_;
    HMODULE module_ = nullptr;
    plat::win32::CoInstallerProc co_installer_ = nullptr;
};

}  // namespace quennet_test
