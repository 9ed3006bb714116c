// nestal loaded from where the board installation puts it, on a machine with the board driver's
// service key and driver file under the Windows directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/mmc.h"
#include "plat/com.h"
#include "plat/console.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace nestal_test {

// The binary identifiers and their text forms below are written out separately. A change to one
// must be made in the other, or registry checks and object creation would speak of different
// classes.
constexpr CLSID kExtension = {0x5C409ACF, 0x59DC, 0x49A5, {0xB6, 0x0F, 0x41, 0x8E, 0x4F, 0xF5, 0x19, 0xB0}};
constexpr CLSID kAbout = {0x257D74BC, 0xFC81, 0x47DE, {0x82, 0xBB, 0x48, 0x49, 0x3E, 0xB6, 0xB6, 0x7A}};
constexpr GUID kNodeType = {0xBD38E2AC, 0xB926, 0x4161, {0x86, 0x40, 0x0F, 0x69, 0x56, 0xEE, 0x2B, 0xA3}};
// This is the path the module must write into the registry about itself, while the file is really
// taken from the directory given to set_module_dir.
constexpr char kLocation[] = "C:\\Program Files\\Wrenhollow\\nestal.dll";
constexpr char kServiceKey[] = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\wfax";
constexpr char kSnapInKey[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\SnapIn";
constexpr char kClasses[] = "\\Registry\\Machine\\Software\\Classes\\CLSID\\";
constexpr char kExtensionText[] = "{5C409ACF-59DC-49A5-B60F-418E4FF519B0}";
constexpr char kAboutText[] = "{257D74BC-FC81-47DE-82BB-48493EB6B67A}";
constexpr char kSnapIns[] = "\\Registry\\Machine\\SOFTWARE\\Microsoft\\MMC\\SnapIns\\";
constexpr char kPropertySheetExtensions[] =
    "\\Registry\\Machine\\SOFTWARE\\Microsoft\\MMC\\NodeTypes\\{BD38E2AC-B926-4161-8640-0F6956EE2BA3}\\Extensions\\PropertySheet";

using Entry = HRESULT(WINAPI*)();
using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, PVOID*);

class Nestal : public plat::testing::Machine {
protected:
    Nestal() {
        // The process number and test name keep tests that run at the same time out of each
        // other's folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("nestal_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_ / "WINDOWS" / "System32" / "drivers");
        plat::win32::set_windows_dir((folder_ / "WINDOWS").string());
        plat::nt::registry_set_string(kServiceKey, "ImagePath", "System32\\drivers\\wfax.sys");
        write_driver({4, 3, 2, 1});
        // Must come before LoadLibraryA, which is given only the installed path.
        plat::win32::set_module_dir(NESTAL_MODULE_DIR);
        CoInitialize(nullptr);
        module_ = LoadLibraryA(kLocation);
    }
    ~Nestal() override {
        // The module goes before COM is closed down, and the folder last, when nothing uses the
        // driver file any more.
        if (module_) FreeLibrary(module_);
        CoUninitialize();
        std::filesystem::remove_all(folder_);
    }

    // The board driver file with this product version (no version resource when empty).
    void write_driver(std::vector<WORD> product) {
        // Opening truncates the file, so a test can call this again to replace the version.
        std::ofstream out(folder_ / "WINDOWS/System32/drivers/wfax.sys", std::ios::binary);
        out << "MZ-image";
        if (product.empty()) return;
        // The file version differs from the product versions the tests use, so a page that showed
        // the wrong one would be noticed.
        const WORD file[4] = {1, 0, 0, 0};
        // A product that is not empty must have four parts, as they are read without a check.
        const WORD p[4] = {product[0], product[1], product[2], product[3]};
        auto block = plat::win32::version_resource(file, p);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }

    HRESULT call(const char* entry) const {
        // A missing export gives E_NOTIMPL, which no test expects, so it cannot pass for a result
        // of the module.
        auto f = reinterpret_cast<Entry>(GetProcAddress(module_, entry));
        return f ? f() : E_NOTIMPL;
    }
    HRESULT get_class_object(REFCLSID clsid, REFIID riid, PVOID* object) const {
        auto f = reinterpret_cast<GetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
        return f ? f(clsid, riid, object) : E_NOTIMPL;
    }
    // Opens a new property sheet at each call, so registry and driver file must be prepared before
    // it.
    static plat::console::PropertySheet provider_node() {
        return plat::console::PropertySheet(
            kExtension, kNodeType,
            {{"FAXSRV_FSPGuid", std::string(kExtensionText)}, {"FAXSRV_ServerName", std::string("FAXHOST")}});
    }

    std::filesystem::path folder_;
    // Stays null when loading fails, which the destructor allows for.
    HMODULE module_ = nullptr;
};

}  // namespace nestal_test
