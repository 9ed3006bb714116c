/*
 * Runs property sheets, modal dialogs, the about object and the recorded user interface calls
 * against a module registered inside the test process. The Console fixture registers that module
 * as the server of both class ids, so opening a sheet leads through get_class_object and Factory
 * to an Extension, whose pages answer through page_proc. Tests set fields of g_seen before they
 * open a sheet to steer the extension, and read others afterwards to learn what it was told. Modal
 * also keeps the module loaded, so that DialogBoxParamA can run its dialog with modal_proc.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "com/object.h"
#include "plat/com.h"
#include "plat/console.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace {

using plat::console::PropertySheet;

// The texts of these two ids are written out again in the registry keys of the fixture and of the
// tests, so a change here has to be made there too.
constexpr CLSID kExtension = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
constexpr CLSID kAbout = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
constexpr GUID kNode = {0xBD38E2AC, 0xB926, 0x4161, {0x86, 0x40, 0x0F, 0x69, 0x56, 0xEE, 0x2B, 0xA3}};
constexpr char kClassKeys[] = "\\Registry\\Machine\\Software\\Classes\\CLSID\\";

enum : WORD { kName = 10, kAgree = 11, kFirst = 12, kSecond = 13, kList = 14, kGo = 15, kOff = 16, kDigits = 17 };
// Tests address controls by position in this table, such as controls[5] for the list, so the order
// matters. WS_GROUP on First and on the list marks where the radio group starts and stops.
const WIN32_DIALOG_ITEM kItems[] = {
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 5, 5, 50, 8, "Name:"},
    {WIN32_CONTROL_EDIT, kName, ES_AUTOHSCROLL, 60, 5, 100, 12, ""},
    {WIN32_CONTROL_BUTTON, kAgree, BS_AUTOCHECKBOX, 5, 20, 100, 10, "Agree"},
    {WIN32_CONTROL_BUTTON, kFirst, BS_AUTORADIOBUTTON | WS_GROUP, 5, 35, 100, 10, "First"},
    {WIN32_CONTROL_BUTTON, kSecond, BS_AUTORADIOBUTTON, 5, 45, 100, 10, "Second"},
    {WIN32_CONTROL_COMBOBOX, kList, CBS_DROPDOWNLIST | WS_GROUP, 5, 60, 100, 50, ""},
    {WIN32_CONTROL_BUTTON, kGo, BS_PUSHBUTTON, 5, 80, 50, 14, "&Go"},
    {WIN32_CONTROL_BUTTON, kOff, BS_PUSHBUTTON | WS_DISABLED, 60, 80, 50, 14, "Off"},
    {WIN32_CONTROL_EDIT, kDigits, ES_NUMBER, 5, 100, 40, 12, ""},
};
const WIN32_DIALOG kPage = {0, "Page", 200, 120, sizeof kItems / sizeof kItems[0], kItems};
// A dialog, an icon and the closing zero entry. The icon has no data because LoadIconA asks just
// whether the resource exists.
const WIN32_RESOURCE kResources[] = {{5, 200, &kPage, sizeof kPage}, {3, 201, nullptr, 0}, {0, 0, nullptr, 0}};
const WIN32_RESOURCE* WINAPI resources() { return kResources; }

// What the test extension was told and how its pages behave.
struct Seen {
    std::vector<std::string> commands;
    std::string node_type, server;
    HRESULT small_buffer = S_OK;
    HRESULT pages_for = S_OK;
    int pages = 1;
    LPCSTR template_id = MAKEINTRESOURCEA(200);
    unsigned applies = 0;
    // The page dialog made last. It is kept past the sheet's end, so that a test can try a dead
    // handle.
    HWND dialog = nullptr;
} g_seen;
HINSTANCE g_module = nullptr;
long g_objects = 0;

INT_PTR CALLBACK page_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        g_seen.dialog = dialog;
        SendDlgItemMessageA(dialog, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
        SendDlgItemMessageA(dialog, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
        SendDlgItemMessageA(dialog, kName, EM_LIMITTEXT, 8, 0);
        // For a property page lparam points to its PROPSHEETPAGEA, whose lParam is the extension's
        // own value.
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LPPROPSHEETPAGEA>(lparam)->lParam);
        return TRUE;
    case WM_COMMAND:
        g_seen.commands.push_back(std::to_string(LOWORD(wparam)) + ":" + std::to_string(HIWORD(wparam)));
        // Typing is what marks the sheet changed: the parent of a page dialog is the sheet.
        if (HIWORD(wparam) == EN_CHANGE) SendMessageA(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
        return TRUE;
    case WM_NOTIFY: {
        char name[16];
        GetDlgItemTextA(dialog, kName, name, sizeof name);
        auto code = reinterpret_cast<LPNMHDR>(lparam)->code;
        // Leaving needs a name; applying refuses the name "bad".
        if (code == PSN_KILLACTIVE) SetWindowLongPtrA(dialog, DWLP_MSGRESULT, name[0] == '\0');
        if (code == PSN_APPLY) {
            ++g_seen.applies;
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, std::strcmp(name, "bad") ? PSNRET_NOERROR : PSNRET_INVALID);
        }
        // Returning TRUE for every notification makes SendMessageA answer with DWLP_MSGRESULT. For
        // PSN_SETACTIVE nothing is set here, and the answer is 0.
        return TRUE;
    }
    default: return FALSE;
    }
}

// Counted, so that the test sees every object released.
template <class I>
class Object : public ComObject<I> {
public:
    explicit Object(REFIID iid) : ComObject<I>(iid) { ++g_objects; }
    ~Object() override { --g_objects; }
};

std::string read(LPDATAOBJECT data, LPCSTR format, DWORD room, HRESULT* hr = nullptr) {
    char buffer[64] = {};
    FORMATETC f{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(format)), nullptr, 1, -1, TYMED_HGLOBAL};
    // The object is told room, not the buffer's real size, so a test can offer too little. The
    // room must not exceed the buffer's 64 bytes.
    STGMEDIUM m{TYMED_HGLOBAL, buffer, room};
    HRESULT r = data->GetDataHere(&f, &m);
    if (hr) *hr = r;
    // Stops at the first zero byte. That drops the terminator of a text, and it keeps all 16 bytes
    // of kNode just because that GUID contains no zero byte.
    return SUCCEEDED(r) ? std::string(buffer, strnlen(buffer, room)) : "";
}

class Extension : public Object<IExtendPropertySheet> {
public:
    Extension() : Object(IID_IExtendPropertySheet) {}
    HRESULT CreatePropertyPages(LPPROPERTYSHEETCALLBACK callback, LONG_PTR, LPDATAOBJECT data) override {
        std::string node = read(data, "CCF_NODETYPE", sizeof(GUID));
        if (node.size() == sizeof(GUID)) {
            GUID g;
            std::memcpy(&g, node.data(), sizeof g);
            g_seen.node_type = IsEqualGUID(g, kNode) ? "fax provider" : "other";
        }
        g_seen.server = read(data, "FAXSRV_ServerName", 16);
        // "HOST" with its terminator is 5 bytes, so a room of 2 has to be refused.
        read(data, "FAXSRV_ServerName", 2, &g_seen.small_buffer);
        for (int i = 0; i < g_seen.pages; ++i) {
            // A local that each round rebuilds: CreatePropertySheetPageA copies it, and the
            // strings it points to are literals. A template id that does not exist goes unnoticed
            // here, since the dialog is made at activation.
            PROPSHEETPAGEA page{sizeof page, PSP_USETITLE | PSP_USEICONID, g_module, g_seen.template_id,
                                MAKEINTRESOURCEA(201), i ? "Second page" : "First page", page_proc, 7};
            if (HRESULT hr = callback->AddPage(CreatePropertySheetPageA(&page)); FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT QueryPagesFor(LPDATAOBJECT) override { return g_seen.pages_for; }
};

class About : public Object<ISnapinAbout> {
public:
    About() : Object(IID_ISnapinAbout) {}
    static HRESULT copy(const char16_t* text, LPOLESTR* out) {
        // One more than the length, for the terminator. The memory comes from CoTaskMemAlloc
        // because about() frees it with CoTaskMemFree.
        size_t n = std::char_traits<char16_t>::length(text) + 1;
        *out = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(OLECHAR)));
        if (!*out) return E_OUTOFMEMORY;
        std::memcpy(*out, text, n * sizeof(OLECHAR));
        return S_OK;
    }
    HRESULT GetSnapinDescription(LPOLESTR* out) override { return copy(u"", out); }
    HRESULT GetProvider(LPOLESTR* out) override { return copy(u"the makers", out); }
    HRESULT GetSnapinVersion(LPOLESTR* out) override { return copy(u"2.5", out); }
    // The handle is not a loaded icon: about() checks it for null and does not destroy it.
    HRESULT GetSnapinImage(HICON* icon) override {
        *icon = reinterpret_cast<HICON>(1);
        return S_OK;
    }
    HRESULT GetStaticFolderImage(HBITMAP*, HBITMAP*, HBITMAP*, COLORREF*) override { return E_NOTIMPL; }
};

class Factory : public Object<IClassFactory> {
public:
    explicit Factory(bool about) : Object(IID_IClassFactory), about_(about) {}
    HRESULT CreateInstance(IUnknown*, REFIID riid, PVOID* object) override {
        IUnknown* made = about_ ? static_cast<IUnknown*>(static_cast<ISnapinAbout*>(new About))
                                : static_cast<IUnknown*>(static_cast<IExtendPropertySheet*>(new Extension));
        // The factory's own reference lasts across QueryInterface and is then given back, leaving
        // the caller with the one QueryInterface handed out.
        made->AddRef();
        HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    bool about_;
};

HRESULT WINAPI get_class_object(REFCLSID clsid, REFIID riid, PVOID* object) {
    bool about = IsEqualCLSID(clsid, kAbout);
    if (!about && !IsEqualCLSID(clsid, kExtension)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new Factory(about);
    f->AddRef();
    HRESULT hr = f->QueryInterface(riid, object);
    f->Release();
    return hr;
}
const WIN32_EXPORT kExports[] = {{1, "DllGetClassObject", reinterpret_cast<LPVOID>(&get_class_object)}, {0, nullptr, nullptr}};
const WIN32_EXPORT* WINAPI exports() { return kExports; }
BOOL WINAPI dll_main(HINSTANCE instance, DWORD reason, LPVOID) {
    // Pages name this instance, and the console looks up their templates and icons in its
    // resources.
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

class Console : public plat::testing::Machine {
protected:
    Console() {
        g_seen = Seen{};
        plat::win32::register_module("pages.dll", exports, dll_main, resources);
        // Both classes live in the one module. The path is spelled the native way here, whereas
        // ExtensionsThatGiveNoPages removes the same key through HKEY_CLASSES_ROOT.
        for (const char* id : {"{11111111-2222-3333-4444-555555555501}", "{11111111-2222-3333-4444-555555555502}"})
            plat::nt::registry_set_string(std::string(kClassKeys) + id + "\\InprocServer32", "", "C:\\x\\pages.dll");
        CoInitialize(nullptr);
    }
    ~Console() override {
        CoUninitialize();
        // Checked after CoUninitialize, and by then the test's sheets are gone, so a leftover
        // object points to a missing Release.
        EXPECT_EQ(g_objects, 0);
    }
    // The explicit length of 5 keeps the zero byte in the value; built from the literal alone, the
    // string would end after 4 characters.
    static PropertySheet open() { return PropertySheet(kExtension, kNode, {{"FAXSRV_ServerName", std::string("HOST\0", 5)}}); }
};

TEST_F(Console, ShowsTheExtensionsPagesWithTheirRecordedControls) {
    g_seen.pages = 2;
    {
        // The block ends the sheet before the last two checks, which expect its windows and icons
        // to be gone.
        PropertySheet sheet = open();
        ASSERT_EQ(sheet.result(), S_OK);
        EXPECT_EQ(g_seen.node_type, "fax provider");
        EXPECT_EQ(g_seen.server, "HOST");
        EXPECT_EQ(g_seen.small_buffer, STG_E_MEDIUMFULL);
        ASSERT_EQ(sheet.pages(), 2u);
        EXPECT_EQ(sheet.page_title(1), "Second page");
        EXPECT_TRUE(sheet.page_has_icon(0));
        auto d = sheet.dialog();
        EXPECT_EQ(d.title, "Page");
        EXPECT_EQ(d.width, 200);
        ASSERT_EQ(d.controls.size(), 9u);
        EXPECT_EQ(d.controls[0].kind, "static");
        EXPECT_EQ(d.controls[0].text, "Name:");
        EXPECT_EQ(d.controls[5].items, (std::vector<std::string>{"one", "two"}));
        EXPECT_FALSE(d.controls[7].enabled);
        EXPECT_EQ(d.controls[6].x, 5);
        EXPECT_EQ(d.controls[6].height, 14);
        // Only the active page is made.
        EXPECT_EQ(plat::console::open_windows(), 1u + 1u + 9u);
    }
    EXPECT_EQ(plat::console::open_windows(), 0u);
    EXPECT_EQ(plat::console::open_icons(), 0u);
}

TEST_F(Console, DrivesControlsByIdWithTheirNotifications) {
    PropertySheet sheet = open();
    EXPECT_FALSE(sheet.changed());
    EXPECT_TRUE(sheet.type(kName, "a name too long"));
    EXPECT_EQ(sheet.text(kName), "a name t");  // the page's limit of 8
    EXPECT_TRUE(sheet.changed());
    EXPECT_TRUE(sheet.type(kDigits, "0a1-2"));
    EXPECT_EQ(sheet.text(kDigits), "012");
    EXPECT_TRUE(sheet.press(kAgree));
    EXPECT_TRUE(sheet.press(kFirst));
    EXPECT_TRUE(sheet.press(kSecond));
    EXPECT_TRUE(sheet.choose(kList, 1));
    EXPECT_TRUE(sheet.press(kGo));
    auto d = sheet.dialog();
    EXPECT_TRUE(d.controls[2].checked);
    EXPECT_FALSE(d.controls[3].checked);
    EXPECT_TRUE(d.controls[4].checked);
    EXPECT_EQ(d.controls[5].selection, 1);
    EXPECT_EQ(d.controls[5].text, "two");
    // 768 is EN_CHANGE (0x0300), 1 is CBN_SELCHANGE and 0 is BN_CLICKED; the ids are those of
    // kItems.
    EXPECT_EQ(g_seen.commands, (std::vector<std::string>{"10:768", "17:768", "11:0", "12:0", "13:0", "14:1", "15:0"}));

    // What a user cannot do sends nothing.
    struct Refused {
        // The actions run while the array is built, so this holds what each returned. The
        // unchanged count of commands afterwards shows that none reached the page.
        bool done;
        const char* what;
    } refused[] = {
        {sheet.press(kOff), "a disabled button"},
        {sheet.press(kName), "an edit pressed"},
        {sheet.type(kGo, "x"), "a button typed into"},
        {sheet.choose(kList, 2), "a list entry that is not there"},
        {sheet.press(99), "a control that is not there"},
    };
    for (auto& r : refused) EXPECT_FALSE(r.done) << r.what;
    EXPECT_EQ(g_seen.commands.size(), 7u);
}

TEST_F(Console, PagesRefuseToBeLeftOrApplied) {
    g_seen.pages = 2;
    PropertySheet sheet = open();
    // The empty name makes the page answer PSN_KILLACTIVE with 1, which stops select, and stops
    // apply before it sends PSN_APPLY.
    EXPECT_FALSE(sheet.select(1));  // no name yet
    EXPECT_FALSE(sheet.apply());
    EXPECT_EQ(sheet.active(), 0u);
    sheet.type(kName, "bad");
    EXPECT_TRUE(sheet.select(1));
    EXPECT_EQ(sheet.active(), 1u);
    sheet.type(kName, "fine");
    // The first page refuses and is brought back.
    EXPECT_FALSE(sheet.apply());
    EXPECT_EQ(sheet.active(), 0u);
    EXPECT_TRUE(sheet.changed());
    sheet.type(kName, "good");
    EXPECT_TRUE(sheet.apply());
    EXPECT_FALSE(sheet.changed());
    // One PSN_APPLY came from the apply that "bad" ended at the first page, and two from the last
    // one, one for each page. The very first apply got no further than PSN_KILLACTIVE.
    EXPECT_EQ(g_seen.applies, 3u);
}

TEST_F(Console, ExtensionsThatGiveNoPages) {
    struct Case {
        const char* what;
        HRESULT pages_for;
        LPCSTR template_id;
        bool registered;
        HRESULT result;
        size_t pages;
        // Open windows while the sheet object lives: 1 is the sheet alone, 0 means that not even
        // the sheet was made.
        size_t windows;
    } cases[] = {
        {"no pages for this node", S_FALSE, MAKEINTRESOURCEA(200), true, S_FALSE, 0, 1},
        {"page without its dialog", S_OK, MAKEINTRESOURCEA(300), true, S_OK, 1, 1},
        // Last: the key stays removed.
        {"class not registered", S_OK, MAKEINTRESOURCEA(200), false, REGDB_E_CLASSNOTREG, 0, 0},
    };
    // Each round's sheet ends with the round, so the window counts do not add up.
    for (auto& c : cases) {
        g_seen.pages_for = c.pages_for;
        g_seen.template_id = c.template_id;
        if (!c.registered) RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555501}\\InprocServer32");
        PropertySheet sheet = open();
        EXPECT_EQ(sheet.result(), c.result) << c.what;
        EXPECT_EQ(sheet.pages(), c.pages) << c.what;
        EXPECT_EQ(plat::console::open_windows(), c.windows) << c.what;
        EXPECT_TRUE(sheet.dialog().controls.empty()) << c.what;
        EXPECT_FALSE(sheet.press(kGo)) << c.what;
    }
}

TEST_F(Console, MessageBoxesAndShellRequestsAreRecorded) {
    EXPECT_EQ(MessageBoxA(nullptr, "Unable", "Information", MB_OK | MB_ICONINFORMATION), IDOK);
    plat::console::answer_message_boxes(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Sure?", nullptr, MB_YESNO), IDNO);
    auto boxes = plat::console::message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Information");
    // MB_OK is 0, so the icon flag is all that remains of the type.
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(boxes[1].caption, "Error");

    EXPECT_GT(reinterpret_cast<ULONG_PTR>(ShellExecuteA(nullptr, "open", "C:\\help.txt", nullptr, nullptr, SW_SHOWNORMAL)), 32u);
    EXPECT_LE(reinterpret_cast<ULONG_PTR>(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, SW_SHOWNORMAL)), 32u);
    auto shell = plat::console::shell_requests();
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].verb, "open");
    EXPECT_EQ(shell[0].file, "C:\\help.txt");

    UINT a = RegisterClipboardFormatA("CCF_NODETYPE");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("CCF_NODETYPE"), a);
    EXPECT_NE(RegisterClipboardFormatA("FAXSRV_FSPGuid"), a);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
}

TEST_F(Console, IconsComeFromTheModulesResources) {
    HMODULE m = LoadLibraryA("pages.dll");
    HICON icon = LoadIconA(m, MAKEINTRESOURCEA(201));
    ASSERT_NE(icon, nullptr);
    // 200 exists, but as a dialog; the resource type counts as well as the id.
    EXPECT_EQ(LoadIconA(m, MAKEINTRESOURCEA(200)), nullptr);
    EXPECT_EQ(plat::console::open_icons(), 1u);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_EQ(plat::testing::take_reports(), (std::vector<std::string>{"user interface: DestroyIcon of an icon that is not loaded"}));
    FreeLibrary(m);
}

TEST_F(Console, WindowsThatAreGoneAreMisuse) {
    { PropertySheet sheet = open(); }
    // page_proc stored this handle, and the sheet that owned the window has been destroyed by now.
    ASSERT_NE(g_seen.dialog, nullptr);
    char text[4] = "x";
    EXPECT_EQ(GetDlgItemTextA(g_seen.dialog, kName, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    // The report names GetDlgItem, since that is where GetDlgItemTextA looks the dialog up.
    // Without a control it sends no message, hence one report and not two.
    EXPECT_EQ(plat::testing::take_reports(), (std::vector<std::string>{"user interface: GetDlgItem on a window that is not open"}));
}

TEST_F(Console, TheAboutObjectTheSnapInKeyNames) {
    // kExtension serves as the snap-in's id here. Without its SnapIns key, about() ends before it
    // creates anything.
    EXPECT_EQ(plat::console::about(kExtension).result, REGDB_E_CLASSNOTREG);
    plat::nt::registry_set_string(
        "\\Registry\\Machine\\SOFTWARE\\Microsoft\\MMC\\SnapIns\\{11111111-2222-3333-4444-555555555501}", "About",
        "{11111111-2222-3333-4444-555555555502}");
    auto about = plat::console::about(kExtension);
    EXPECT_EQ(about.result, S_OK);
    EXPECT_EQ(about.description, "");
    EXPECT_EQ(about.provider, "the makers");
    EXPECT_EQ(about.version, "2.5");
    EXPECT_TRUE(about.image);
}

}  // namespace

namespace {

// A modal dialog's procedure: "&Go" ends it with the name's length, cancel (the close box too) with
// IDCANCEL.
INT_PTR CALLBACK modal_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        // modal_proc returns FALSE for this message, so SendMessageA passes it on to
        // default_dialog, which marks Go as the default button.
        SendMessageA(dialog, DM_SETDEFID, kGo, 0);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
    if (LOWORD(wparam) == kGo) {
        char name[16];
        // The length of the text becomes the dialog's result: "four" gives 4.
        EndDialog(dialog, GetDlgItemTextA(dialog, kName, name, sizeof name));
    }
    if (LOWORD(wparam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
    return TRUE;
}

// The test module loaded for the test's length, so that its dialog resources can be had.
class Modal : public Console {
protected:
    Modal() { module_ = LoadLibraryA("C:\\x\\pages.dll"); }
    // Runs before Console's destructor, so the module is let go before CoUninitialize.
    ~Modal() override { FreeLibrary(module_); }
    HMODULE module_;
};

TEST_F(Modal, DialogsRunUntilTheyEnd) {
    ASSERT_NE(module_, nullptr);
    struct Case {
        const char* what;
        std::function<void(plat::console::ModalDialog&)> user;
        INT_PTR result;
        size_t errors;
    } cases[] = {
        {"ended by its button",
         [](plat::console::ModalDialog& d) {
             EXPECT_EQ(GetWindowLongPtrA(d.window(), DWLP_USER), 42);
             EXPECT_TRUE(d.type(kName, "four"));
             EXPECT_TRUE(d.press(kGo));
             EXPECT_TRUE(d.ended());
             EXPECT_FALSE(d.press(kGo));  // an ended dialog takes nothing
         },
         4, 0},
        {"closed by the close box", [](plat::console::ModalDialog& d) { d.close(); }, IDCANCEL, 0},
        {"left open by its driver", [](plat::console::ModalDialog&) {}, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::console::drive_modal_dialogs(c.user);
        EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(200), nullptr, modal_proc, 42), c.result);
        // Read here and cleared below in each round, so one case's error does not count in the
        // next.
        EXPECT_EQ(plat::console::errors().size(), c.errors);
        plat::console::clear_errors();
        EXPECT_EQ(plat::console::open_windows(), 0u);
    }
    // No driver, no such dialog, no procedure: it cannot be shown.
    plat::console::drive_modal_dialogs(nullptr);
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(200), nullptr, modal_proc, 0), -1);
    plat::console::drive_modal_dialogs([](plat::console::ModalDialog& d) { d.close(); });
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(299), nullptr, modal_proc, 0), -1);
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(200), nullptr, nullptr, 0), -1);
}

TEST_F(Modal, DialogsArePlacedAndMoved) {
    plat::console::drive_modal_dialogs([](plat::console::ModalDialog& d) {
        // 200 x 120 dialog units are 300 x 195 pixels, centred on the 1024 x 768 screen.
        RECT r = d.place();
        // The sizes fit 6 pixels to 4 units across and 13 to 8 down: 200 * 6 / 4 = 300 and 120 *
        // 13 / 8 = 195. The corner comes out at 362 and, rounded down, 286.
        EXPECT_EQ(r.left, (1024 - 300) / 2);
        EXPECT_EQ(r.top, (768 - 195) / 2);
        EXPECT_EQ(r.right - r.left, 300);
        EXPECT_EQ(r.bottom - r.top, 195);
        d.move(10, 20);
        r = d.place();
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.bottom, 20 + 195);
        EXPECT_EQ(d.dialog().width, 200);  // an unchanged size stays exact in dialog units
        EXPECT_EQ(d.dialog().height, 120);
        // DM_SETDEFID made "&Go" the default button and no other.
        for (auto& c : d.dialog().controls) {
            // Push buttons have the two lowest type values, so this leaves out check boxes and
            // radio buttons.
            if (c.kind == "button" && (c.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
                // Compares two truths: the default mark must be there exactly when the id is kGo,
                // so a missing mark fails as well as a stray one.
                EXPECT_EQ((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON, c.id == kGo) << c.text;
            }
        }
        d.close();
    });
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(200), nullptr, modal_proc, 0), IDCANCEL);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // nothing is ever posted
}

}  // namespace
