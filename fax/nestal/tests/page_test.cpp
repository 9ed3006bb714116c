/*
 * Opens the property sheet of the fax provider node and checks the page the extension adds to it:
 * its controls, the driver version it shows, its two buttons and its change marks. Each test first
 * prepares the registry, the driver file or the Windows directory, then opens a sheet and reads
 * the page or presses a button. What the buttons caused is read from the console's recorded shell
 * requests and message boxes. The order counts, because the page takes its version text when the
 * sheet opens.
 */
#include "fixture.h"

namespace nestal_test {
namespace {

// These repeat the control numbers of the module's page, which the tests know only from outside.
constexpr WORD kVersion = 1049, kRegisterNow = 1008, kHelp = 1013;

// The console finds the extension through the registry, so the module registers itself before
// every test. EXPECT is used because the ASSERT macros return from the function, which a
// constructor does not allow.
class Page : public Nestal {
protected:
    Page() { EXPECT_EQ(call("DllRegisterServer"), S_OK); }
};

TEST_F(Page, TheProviderNodeGetsOnePageWithTheDriverVersion) {
    auto sheet = provider_node();
    ASSERT_EQ(sheet.result(), S_OK);
    ASSERT_EQ(sheet.pages(), 1u);
    EXPECT_EQ(sheet.page_title(0), "Wrenhollow FSP");
    EXPECT_TRUE(sheet.page_has_icon(0));
    auto d = sheet.dialog();
    EXPECT_EQ(d.title, "Display Readme File");
    EXPECT_EQ(d.width, 235);
    EXPECT_EQ(d.height, 233);
    std::vector<std::pair<int, std::string>> seen;
    // Static controls share one identifier, so they are reduced to -1 and told apart by kind and
    // text. The comparison also fixes their order.
    for (auto& c : d.controls) seen.emplace_back(c.id == IDC_STATIC ? -1 : c.id, c.kind + ": " + c.text);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                        {-1, "button: Telephony Provider"},
                        {-1, "static: Provider: Wrenhollow Fax Telephony Service Provider"},
                        {-1, "static: Driver Version:"},
                        {1049, "static: 4,3,2,1"},
                        {-1, "button: Register"},
                        {-1, "static: Click the Register Now button to register the product"},
                        {1008, "button: Register &Now"},
                        {-1, "button: Display Extra Information"},
                        {-1, "static: Click the Help button to view extra information about the product"},
                        {1013, "button: &Help"},
                    }));
    // Every control lies inside the page.
    for (auto& c : d.controls) {
        EXPECT_LE(c.x + c.width, d.width) << c.text;
        EXPECT_LE(c.y + c.height, d.height) << c.text;
    }
}

TEST_F(Page, DriverVersionTextByWhatTheFileHolds) {
    // 17 characters of folder, 190 of name and 4 of extension make 211, which is past the 200
    // bytes the page accepts.
    std::string too_long = "System32\\drivers\\" + std::string(190, 'x') + ".sys";
    struct Case {
        const char* what;
        std::string image_path;  // empty: no value
        std::vector<WORD> product;
        bool read_fails;
        const char* text;
    } cases[] = {
        {"relative image path", "System32\\drivers\\wfax.sys", {5, 0, 17, 3}, false, "5,0,17,3"},
        {"largest parts", "System32\\drivers\\wfax.sys", {65535, 65535, 65535, 65535}, false, "65535,65535,65535,65535"},
        {"no image path", "", {4, 3, 2, 1}, false, "0,0,0,0"},
        {"absolute image path", (folder_ / "WINDOWS/System32/drivers/wfax.sys").string(), {4, 3, 2, 1}, false, "0,0,0,0"},
        {"system root prefix kept", "\\SystemRoot\\System32\\drivers\\wfax.sys", {4, 3, 2, 1}, false, "0,0,0,0"},
        {"image path past its 200 bytes", too_long, {4, 3, 2, 1}, false, "0,0,0,0"},
        {"no version resource", "System32\\drivers\\wfax.sys", {}, false, "0,0,0,0"},
        {"version resource unreadable", "System32\\drivers\\wfax.sys", {4, 3, 2, 1}, true, "DRIVER NOT FOUND"},
    };
    // In this table only a path relative to the Windows directory leads to a version. A file that
    // cannot be found or has no version gives zeros; only a version that is there but cannot be
    // read gives the "DRIVER NOT FOUND" text.
    for (auto& c : cases) {
        HKEY service = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\wfax", 0, KEY_ALL_ACCESS, &service),
                  ERROR_SUCCESS);
        // An empty path stands for a missing value, so the value is removed; the next row writes
        // it anew.
        if (c.image_path.empty())
            RegDeleteValueA(service, "ImagePath");
        else
            RegSetValueExA(service, "ImagePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.image_path.c_str()),
                           static_cast<DWORD>(c.image_path.size() + 1));
        RegCloseKey(service);
        write_driver(c.product);
        // Armed just before the sheet opens, so that the page's own read meets the failure.
        if (c.read_fails) plat::win32::fail_version_read(ERROR_ACCESS_DENIED);
        auto sheet = provider_node();
        EXPECT_EQ(sheet.text(kVersion), c.text) << c.what;
    }
}

TEST_F(Page, WithoutAWindowsDirectoryTheVersionStaysZero) {
    // Replaces the directory set by the fixture; the image path is still there but has nothing to
    // be joined to.
    plat::win32::set_windows_dir("");
    auto sheet = provider_node();
    EXPECT_EQ(sheet.text(kVersion), "0,0,0,0");
}

TEST_F(Page, HelpOpensTheDocumentTheSnapInKeyNames) {
    plat::nt::registry_set_string(kSnapInKey, "NOTEPAD", "C:\\Program Files\\Wrenhollow\\readme.txt");
    auto sheet = provider_node();
    EXPECT_TRUE(sheet.press(kHelp));
    auto shell = plat::console::shell_requests();
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].verb, "open");
    EXPECT_EQ(shell[0].file, "C:\\Program Files\\Wrenhollow\\readme.txt");
    EXPECT_TRUE(plat::console::message_boxes().empty());
}

TEST_F(Page, HelpWithoutADocumentSaysSo) {
    // The missing value must be tried first, because nothing removes the value again. The second
    // pass stores 201 characters, one more than the page's limit of 200, and is treated like no
    // value.
    for (std::string notepad : {std::string(), std::string(201, 'r')}) {
        if (!notepad.empty()) plat::nt::registry_set_string(kSnapInKey, "NOTEPAD", notepad);
        auto sheet = provider_node();
        EXPECT_TRUE(sheet.press(kHelp));
    }
    EXPECT_TRUE(plat::console::shell_requests().empty());
    auto boxes = plat::console::message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (auto& b : boxes) {
        EXPECT_EQ(b.text, "Unable to retrieve WEB page address");
        EXPECT_EQ(b.caption, "Information");
        EXPECT_EQ(b.type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    }
}

TEST_F(Page, OnlyClicksActAndChangeNotificationsMarkTheSheet) {
    plat::nt::registry_set_string(kSnapInKey, "NOTEPAD", "C:\\readme.txt");
    auto sheet = provider_node();
    HWND page = sheet.page_window();
    ASSERT_NE(page, nullptr);
    HWND help = GetDlgItem(page, kHelp);
    // The messages carry the Help button's number with other notification codes, so a handler that
    // looked only at the number would open the document.
    struct Case {
        WORD code;
        bool changes;
    } cases[] = {{EN_CHANGE, true}, {CBN_SELCHANGE, true}, {5, false}};
    for (auto& c : cases) {
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(kHelp, c.code), reinterpret_cast<LPARAM>(help));
        EXPECT_EQ(sheet.changed(), c.changes) << c.code;
        EXPECT_TRUE(plat::console::shell_requests().empty()) << c.code;
        // Applying clears the mark. Without it the last row, which expects no change, would still
        // see the mark of the row before.
        EXPECT_TRUE(sheet.apply()) << c.code;
        EXPECT_FALSE(sheet.changed());
    }
    // The wizard is not part of the module: the button shows nothing.
    EXPECT_TRUE(sheet.press(kRegisterNow));
    EXPECT_TRUE(plat::console::message_boxes().empty());
    EXPECT_TRUE(plat::console::shell_requests().empty());
}

TEST_F(Page, ClosingTheSheetFreesEverything) {
    {
        // The inner scope destroys the sheet before the counts are read. The check for open
        // windows shows that the counter does count, so the zero after it means something.
        auto sheet = provider_node();
        EXPECT_GT(plat::console::open_windows(), 0u);
    }
    EXPECT_EQ(plat::console::open_windows(), 0u);
    EXPECT_EQ(plat::console::open_icons(), 0u);
    // COM asks the module whether it can go, so an object or lock left behind by the page would
    // keep it in the list of loaded servers.
    CoFreeUnusedLibraries();
    EXPECT_EQ(plat::com::loaded_servers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace nestal_test
