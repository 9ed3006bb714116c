// tamsel as the telephony service loads it: the module through the module loader, over the
// simulated board with its driver service, the platform's fax service, the registry parameters
// and the board initialisation tool.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "sim/kestra.h"
#include "tamsel/src/exports.h"

namespace tamsel_test {

// Prepares a simulated machine on which the module can be loaded, and wraps its provider calls for
// the tests. The constructor fills the registry, services, parameter files and cardwake tool
// before anything is loaded, so a test can still change them. A test then supplies channels with
// make_board() and calls start(), which enumerates the lines and passes their count to init(). The
// module is loaded on the first call through entry() and stays in module_ until unload(). Teardown
// releases the module before the board.
constexpr char kParameters[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\Parameters";
constexpr char kResetValues[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\ResetValues";

inline sim::kestra::ChannelDesc fax_channel(int unit, int line_type = 3) {
    sim::kestra::ChannelDesc desc;
    desc.unit = unit;
    desc.line_type = line_type;
    desc.firmware_present = true;
    desc.features = {0x08, 0x00, 0x03, 0x00, 0x00};  // MMR coding
    return desc;
}

class Tamsel : public plat::testing::Machine {
protected:
    Tamsel() {
        // The process id and test name keep test processes running side by side out of each
        // other's files.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tamsel_" + std::to_string(::getpid()) + "_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder_);
        plat::win32::set_module_dir(TAMSEL_MODULE_DIR);
        plat::win32::set_service("wfax", SERVICE_RUNNING);
        plat::win32::set_service("Fax", SERVICE_RUNNING);
        for (const char* v : {"dtmf_routing_num", "dtmf_routing_timeout", "loop_cur", "whcountry_code", "do_debug",
                              "country_code"})
            plat::nt::registry_set_dword(kParameters, v, 0);
        plat::nt::registry_set_string(kParameters, "did_prefix", "DID:");
        // Both this value and CARDWAKE_LOCATION point into the test's own folder, so whatever is
        // written there goes away with it.
        plat::nt::registry_set_string(kParameters, "directory", folder_.string());
        plat::nt::registry_set_string(kResetValues, "CARDWAKE_LOCATION", folder_.string());
        // These are stored as strings even where the name suggests a number, unlike the DWORD
        // values under Parameters.
        for (const char* v : {"BFT_RCV_CAP", "CABS", "CED_TIMEOUT", "COUNTRY_CODE", "DID_DIGITS", "DID_VARIABLE", "DMA",
                              "ECM_ENABLE", "ERROR_ENABLE", "ID_STRING", "LINE_COMPRESSION", "MAX_WIDTH", "NRINGS",
                              "RESTRICT_RES", "SUBPWDSEP", "SWITCH_HOOK", "TONE", "V_LOOP_BREAK", "V_SILENCE_THRESH",
                              "V_SILENCE_WAIT", "V_TIMEOUT", "WIDTH_RES_BEHAVIOR", "FONT_FILE_PARAM"})
            plat::nt::registry_set_string(kResetValues, v, "1");
        // The three files hold a few bytes of filler; the registry values below name them by full
        // path, so they must exist under these names.
        write(folder_ / "font.fnt", "font");
        write(folder_ / "cparm.bin", "cparm");
        write(folder_ / "fw2m.bin", "fw");
        plat::nt::registry_set_string(kResetValues, "FONT_FILE", (folder_ / "font.fnt").string());
        plat::nt::registry_set_string(kResetValues, "WH_CPARM", (folder_ / "cparm.bin").string());
        plat::nt::registry_set_string(kResetValues, "FIRMWARE_2M", (folder_ / "fw2m.bin").string());
        // The exit code is read when the tool runs, not when it is registered, so a test can set
        // cardwake_exit_ after construction. The lambda holds this and must not run once the
        // fixture is gone.
        plat::win32::register_tool("cardwake", [this](const std::string&, std::string& out) {
            out = "cardwake: boards awake\n";
            return cardwake_exit_;
        });
    }
    ~Tamsel() override {
        unload();
        board_.reset();
        // With an error code, remove_all reports a failure here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Threads that ended their work may still be on their way out of the module's code.
    void unload() {
        plat::win32::join_threads();
        // The null check and the reset below let a test unload by itself before the destructor
        // does; a later entry() loads the module afresh.
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }

    static void write(const std::filesystem::path& p, const std::string& text) {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // key_name is the last part of the path, such as "Parameters". The result of the deletion is
    // ignored, so removing an absent value passes. A failed ASSERT leaves this helper but not the
    // calling test.
    static void remove_value(const std::string& key_name, const char* value) {
        HKEY key;
        std::string path = "SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\" + key_name;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        RegDeleteValueA(key, value);
        RegCloseKey(key);
    }

    void make_board(std::vector<sim::kestra::ChannelDesc> channels) {
        board_ = std::make_unique<sim::kestra::Board>(std::move(channels));
    }

    // Loads the module and binds an entry point by its telephony procedure number.
    template <typename F>
    F entry(WORD ordinal) {
        if (!module_) module_ = LoadLibraryA("tamsel");
        EXPECT_NE(module_, nullptr);
        // The lookup is by ordinal, and the cast to F is unchecked, so the caller must pair the
        // number with the matching signature, as the wrappers below do with decltype.
        return reinterpret_cast<F>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)));
    }
    LONG enum_devices(DWORD* lines) {
        DWORD phones = 9;
        return entry<decltype(&TSPI_providerEnumDevices)>(595)(7, lines, &phones, nullptr, nullptr, nullptr);
    }
    static void CALLBACK completion(DRV_REQUESTID, LONG) {}
    LONG init(DWORD lines) {
        // Starts non-zero so that the check for 0 after a successful call proves that the provider
        // wrote it.
        DWORD options = 5;
        // The provider id 7 is the same in enumeration, initialisation and shutdown. Line device
        // ids start at 100, so two lines would be 100 and 101; no phones are announced.
        LONG r = entry<decltype(&TSPI_providerInit)>(591)(0x20000, 7, 100, 0, lines, 0, completion, &options);
        if (r == 0) {
            EXPECT_EQ(options, 0u);
        }
        return r;
    }
    LONG shutdown() { return entry<decltype(&TSPI_providerShutdown)>(594)(0x20000, 7); }
    // Enumerates and initialises; the line count.
    DWORD start() {
        DWORD lines = 0;
        EXPECT_EQ(enum_devices(&lines), 0);
        EXPECT_EQ(init(lines), 0);
        return lines;
    }

    // Renders an event as its id in hexadecimal, a slash, the category and the strings after the
    // first, which is skipped. Id 0x10, category 2 and strings {"a", "b"} give "10/2 b".
    std::vector<std::string> event_texts() const {
        std::vector<std::string> out;
        for (auto& e : plat::win32::event_log()) {
            char text[64];
            std::snprintf(text, sizeof text, "%lX/%u", static_cast<unsigned long>(e.id), e.category);
            std::string s = text;
            for (size_t i = 1; i < e.strings.size(); ++i) s += " " + e.strings[i];
            out.push_back(s);
        }
        return out;
    }

    std::filesystem::path folder_;
    DWORD cardwake_exit_ = 0;
    std::unique_ptr<sim::kestra::Board> board_;
    HMODULE module_ = nullptr;
};

}  // namespace tamsel_test
