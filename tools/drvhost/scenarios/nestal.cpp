// nestal: the snap-in registers itself as the board installation would have it, then the console
// shows the fax device provider node's properties: the page with the board driver's version is
// driven (the registration wizard walked through with contact and survey data, its form printed to
// the fax printer; help document opened, then refused without its address; apply), the about object
// is asked, and the registration is removed. page.txt holds the page's control tree as the console
// recorded it, wizard.txt every wizard page's as it was left, registration.pdf the printed form; each
// of those dialogs is drawn as a picture too.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/mmc.h"
#include "frame.h"
#include "plat/com.h"
#include "plat/console.h"
#include "plat/console_picture.h"
#include "plat/print.h"
#include "plat/nt.h"
#include "plat/win32.h"
#include "scenario.h"

namespace {

// The same id appears as text in the FAXSRV_FSPGuid property that run hands to the property sheet,
// so the two spellings must change together.
constexpr CLSID kExtension = {0x5C409ACF, 0x59DC, 0x49A5, {0xB6, 0x0F, 0x41, 0x8E, 0x4F, 0xF5, 0x19, 0xB0}};
constexpr GUID kProviderNode = {0xBD38E2AC, 0xB926, 0x4161, {0x86, 0x40, 0x0F, 0x69, 0x56, 0xEE, 0x2B, 0xA3}};
constexpr char kServiceKey[] = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\wfax";
// This is the native spelling, in which \Registry\Machine stands for HKEY_LOCAL_MACHINE. run
// deletes the same key through its Win32 path, so a change here has to be made there too.
constexpr char kSnapInKey[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\SnapIn";
constexpr char kLocation[] = "C:\\Program Files\\Wrenhollow\\nestal.dll";
constexpr WORD kVersionText = 1049, kRegisterNow = 1008, kHelp = 1013;
// The wizard's controls.
enum : WORD {
    // Names without a value count up from the last explicit one: kFirstName is 1020, so kZip is
    // 1026 and kCountry 1028, while kHeard restarts at 1030 and kCompany at 1040, which puts
    // kSerial at 1046. A name inserted in the middle of a run shifts every later id in that run.
    kNext = 1002, kFirstName = 1020, kLastName, kAddress1, kAddress2, kCity, kState, kZip, kRelationship, kCountry,
    kHeard = 1030, kIndustry, kSoftware, kUsers, kBoard, kIndustryText, kSoftwareText,
    kCompany = 1040, kEmail, kPhoneArea, kPhone, kFaxArea, kFax, kSerial,
};

using Entry = HRESULT(WINAPI*)();

void write_driver(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write("MZ-image", 8);
    // run compares the page's version text with "4,3,2,0", which is these four words in order, so
    // both places change together.
    const WORD version[4] = {4, 3, 2, 0};
    auto block = plat::win32::version_resource(version, version);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
}

// Writes one heading line, then one indented line per control in the order the dialog holds them.
// Controls that carry the shared IDC_STATIC id get a dash, since that number would not tell one
// from another.
void write_tree(std::ostream& out, const std::string& page_title, const plat::console::Dialog& d) {
    out << "page \"" << page_title << "\", dialog \"" << d.title << "\" " << d.width << " x " << d.height
        << " dialog units\n";
    for (auto& c : d.controls) {
        out << "  ";
        if (c.id == IDC_STATIC)
            out << "-";
        else
            out << c.id;
        // std::hex stays set on a stream until it is undone. Without std::dec after the style, the
        // next control's numbers would come out in hex, and an x of 16 would read as 10.
        out << " " << c.kind << " at " << c.x << "," << c.y << " size " << c.width << "x" << c.height << " style 0x"
            << std::hex << c.style << std::dec << (c.enabled ? "" : " disabled") << (c.checked ? " checked" : "")
            << " \"" << c.text << "\"\n";
    }
}

// The wizard's pages by title, and the picture each is drawn to.
constexpr std::pair<const char*, const char*> kWizardPictures[] = {
    {"Wrenhollow Product Registration Wizard", "wizard-method.png"},
    {"Registration Form (1 of 3)", "wizard-contact.png"},
    {"Registration Form (2 of 3)", "wizard-survey.png"},
    {"Registration Form (3 of 3)", "wizard-company.png"},
    {"Adding Wrenhollow Information to Your System", "wizard-address-book.png"},
    {"Sending your Registration Form", "wizard-send.png"},
    {"Thank you for registering!", "wizard-finish.png"},
};

// The result tells whether the PNG was written. Callers fold it into their own verdict, so a
// picture that cannot be saved fails the scenario instead of only leaving a note in the report.
bool write_picture(drvhost::Context& ctx, const std::string& name, const plat::console::Dialog& d,
                   const std::string& caption = {}) {
    const plat::console::Picture p = plat::console::draw(d, caption);
    const bool written = drvhost::write_png(ctx.out / name, p.width, p.height, p.rgb);
    ctx.report << "  " << name << ": " << p.width << "x" << p.height << (written ? " written" : " not written") << "\n";
    return written;
}

// Titles must match the table exactly. A page with an unknown title yields false, so a renamed or
// added wizard page fails the run until kWizardPictures has a row for it.
bool write_wizard_picture(drvhost::Context& ctx, const plat::console::Dialog& d) {
    for (auto [title, name] : kWizardPictures)
        if (d.title == title) return write_picture(ctx, name, d);
    ctx.report << "  no picture for the wizard page \"" << d.title << "\"\n";
    return false;
}

// The user at the wizard: each page filled in as a customer would, then left by its forward button.
void fill_wizard_page(plat::console::ModalDialog& d) {
    // Only the three numbered form pages have fields to fill. Pages with any other title fall
    // through untouched and keep the state they opened with.
    const std::string title = d.dialog().title;
    if (title == "Registration Form (1 of 3)") {
        d.type(kFirstName, "Ada");
        d.type(kLastName, "Quill");
        d.choose(kRelationship, 3);
        d.type(kAddress1, "12 Harbour Lane");
        d.type(kCity, "Portmere");
        d.type(kState, "Kent");
        d.type(kZip, "CT1 2AB");
        d.choose(kCountry, 100);
    } else if (title == "Registration Form (2 of 3)") {
        d.choose(kHeard, 5);
        d.choose(kIndustry, 12);
        d.type(kIndustryText, "Shipbuilding");
        d.choose(kSoftware, 5);
        d.choose(kUsers, 4);
        d.choose(kBoard, 2);
    } else if (title == "Registration Form (3 of 3)") {
        d.type(kCompany, "Quill Shipyards");
        d.type(kEmail, "ada@quill.example");
        d.type(kPhoneArea, "01227");
        d.type(kPhone, "5550143");
        d.type(kFaxArea, "01227");
        d.type(kFax, "5550144");
        d.type(kSerial, "SX200-00417");
    }
}

// Digits are not padded: S_OK becomes 0x0 and E_FAIL 0x80004005.
std::string hr_text(HRESULT hr) {
    std::ostringstream s;
    s << "0x" << std::hex << static_cast<unsigned long>(hr);
    return s.str();
}

// Returns 0 only when every check held. The early returns are for conditions the later steps
// cannot do without; other failures are noted in ok and the run goes on, so the report shows as
// much as possible.
int run(drvhost::Context& ctx, HMODULE nestal) {
    auto do_register = reinterpret_cast<Entry>(GetProcAddress(nestal, "DllRegisterServer"));
    auto do_unregister = reinterpret_cast<Entry>(GetProcAddress(nestal, "DllUnregisterServer"));
    if (!do_register || !do_unregister) {
        ctx.report << "nestal lacks its registration entry points\n";
        return 1;
    }
    // The checks use &= rather than &&, because &= evaluates its right side even when ok is
    // already false. With && a first failure would skip later button presses and pictures.
    bool ok = true;
    HRESULT hr = do_register();
    ctx.report << "DllRegisterServer: " << hr_text(hr) << "\n";
    ok &= hr == S_OK;

    {
        // The sheet lives in its own block so that it is destroyed before the open windows and
        // icons are counted at the end. The server name is built with an explicit length of 8,
        // seven letters plus the terminating null; without the length the string would stop before
        // that null.
        plat::console::PropertySheet sheet(kExtension, kProviderNode,
                                           {{"FAXSRV_FSPGuid", "{5C409ACF-59DC-49A5-B60F-418E4FF519B0}"},
                                            {"FAXSRV_ServerName", std::string("FAXHOST\0", 8)}});
        ctx.report << "fax device provider node: " << hr_text(sheet.result()) << ", " << sheet.pages() << " page(s)\n";
        if (sheet.result() != S_OK || sheet.pages() != 1) return 1;
        ctx.report << "  page \"" << sheet.page_title(0) << "\", driver version \"" << sheet.text(kVersionText)
                   << "\"\n";
        ok &= sheet.text(kVersionText) == "4,3,2,0";
        {
            // The tree is taken before any button is pressed, so it shows the page as it opened.
            // The inner block closes the file at once.
            std::ofstream page(ctx.out / "page.txt", std::ios::binary);
            write_tree(page, sheet.page_title(0), sheet.dialog());
        }
        ok &= write_picture(ctx, "page.png", sheet.dialog(), sheet.page_title(0));

        std::ofstream wizard(ctx.out / "wizard.txt", std::ios::binary);
        size_t pages = 0;
        // The handler has to be in place before the register button is pressed, since the wizard
        // is driven from within that press. For each page it fills first, records second and
        // leaves last, so the text and picture show the completed fields. pages++ yields the old
        // value, so seven pages are labelled 0 to 6 while the count ends at 7.
        plat::console::drive_modal_dialogs([&](plat::console::ModalDialog& d) {
            fill_wizard_page(d);
            write_tree(wizard, "wizard page " + std::to_string(pages++), d.dialog());
            ok &= write_wizard_picture(ctx, d.dialog());
            // A page whose forward button cannot be pressed is closed instead, so the wizard is
            // not left waiting on it.
            if (!d.press(kNext)) d.close();
        });
        // One answer is supplied, before the press that leads to printing, and it matches the
        // single document expected below.
        plat::print::answer_print_dialogs({plat::print::choose({"winspool", "Microsoft Shared Fax", "SHRFAX:"})});
        ok &= sheet.press(kRegisterNow);
        // The handler holds references to wizard and pages, which end with this block, so it is
        // taken out as soon as the wizard is done.
        plat::console::drive_modal_dialogs(nullptr);
        auto printed = plat::print::documents();
        ctx.report << "  registration wizard: " << pages << " pages shown, " << printed.size() << " document(s) printed\n";
        // Seven is also the number of rows in kWizardPictures; a change in the wizard's length
        // touches both.
        ok &= pages == 7 && printed.size() == 1;
        if (!printed.empty()) {
            ctx.report << "  printed \"" << printed[0].name << "\" on \"" << printed[0].device << "\", "
                       << printed[0].pages << " page(s)\n";
            std::ofstream(ctx.out / "registration.pdf", std::ios::binary) << printed[0].pdf;
        }

        ok &= sheet.press(kHelp);
        // Without the document's address the page says so.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\SnapIn");
        // The key that held the NOTEPAD value is gone by now. The press itself must still succeed,
        // but it is expected to add a message box and no further shell request.
        ok &= sheet.press(kHelp);
        ok &= sheet.apply();
        // Both lists are reported before their sizes are checked, so a wrong count can be
        // explained from the report. An unexpected message box from the wizard or from apply would
        // count here as well.
        for (auto& r : plat::console::shell_requests()) ctx.report << "  shell " << r.verb << " \"" << r.file << "\"\n";
        for (auto& b : plat::console::message_boxes())
            ctx.report << "  message box \"" << b.caption << "\": \"" << b.text << "\"\n";
        // The contact document from the wizard, then the help document once.
        ok &= plat::console::shell_requests().size() == 2 && plat::console::message_boxes().size() == 1;
    }

    auto about = plat::console::about(kExtension);
    ctx.report << "about: " << hr_text(about.result) << " provider \"" << about.provider << "\" version \""
               << about.version << "\" image " << (about.image ? "yes" : "no") << "\n";
    // Only the result decides the outcome; provider, version and image are reported for reading
    // and not checked.
    ok &= about.result == S_OK;

    hr = do_unregister();
    ctx.report << "DllUnregisterServer: " << hr_text(hr) << "\n";
    // Besides the unregistration result, this checks for leaks: no window or icon may remain open
    // once the sheet is gone.
    ok &= hr == S_OK && plat::console::open_windows() == 0 && plat::console::open_icons() == 0;
    return ok ? 0 : 1;
}

// Sets up the emulated machine, runs the checks against the loaded snap-in and clears everything
// again. The resets at the start keep out state left by an earlier scenario, and those at the end
// run whether or not the checks passed.
int run_nestal(drvhost::Context& ctx) {
    plat::nt::reset();
    plat::print::reset();
    plat::console::reset();
    plat::win32::reset();
    plat::com::reset();
    // Must precede LoadLibraryA, which is given only the installed path in kLocation.
    plat::win32::set_module_dir(ctx.modules.string());
    auto windows = ctx.out / "inputs" / "WINDOWS";
    write_driver(windows / "System32" / "drivers" / "wfax.sys");
    plat::win32::set_windows_dir(windows.string());
    // ImagePath is relative to the Windows directory set just above, so together they lead to the
    // wfax.sys written by write_driver.
    plat::nt::registry_set_string(kServiceKey, "ImagePath", "System32\\drivers\\wfax.sys");
    plat::nt::registry_set_string(kSnapInKey, "NOTEPAD", "C:\\Program Files\\Wrenhollow\\readme.txt");
    plat::nt::registry_set_string(kSnapInKey, "WEB", "https://www.wrenhollow.example/register");
    plat::nt::registry_set_string(kSnapInKey, "CONTACT", "C:\\Program Files\\Wrenhollow\\Wrenhollow.vcf");
    CoInitialize(nullptr);
    // Starts as failure, so a snap-in that does not load needs no separate return.
    int rc = 1;
    if (HMODULE nestal = LoadLibraryA(kLocation)) {
        // run's sheet and about result are destroyed before it returns, and so before FreeLibrary
        // gives up this reference to the code behind them.
        rc = run(ctx, nestal);
        FreeLibrary(nestal);
    } else {
        ctx.report << "nestal could not be loaded\n";
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
    plat::print::reset();
    plat::console::reset();
    plat::win32::reset();
    plat::com::reset();
    plat::nt::reset();
    return rc;
}

}  // namespace

// Each path listed is relative to ctx.out and must match a name used in the code above: the
// picture names come from kWizardPictures, and the driver's path from the Windows directory that
// run_nestal builds.
DRVHOST_SCENARIO("nestal", "console snap-in: registered, the fax device provider node's page shown and driven "
                           "(driver version, registration wizard walked through and its form printed, help document, "
                           "apply), the about object asked, the registration removed",
                 run_nestal,
                 {{"page.txt", "the property page's control tree as the console recorded it (ids, kinds, places, texts)"},
                  {"wizard.txt", "each registration wizard page's control tree as it was left"},
                  {"registration.pdf", "the registration form the wizard printed to the fax printer"},
                  {"page.png", "the property page as a person would see it, drawn from its control tree"},
                  {"wizard-method.png", "the wizard's first page (registration method), as it was left"},
                  {"wizard-contact.png", "the wizard's contact page filled in"},
                  {"wizard-survey.png", "the wizard's survey page filled in"},
                  {"wizard-company.png", "the wizard's company page filled in"},
                  {"wizard-address-book.png", "the wizard's address-book page"},
                  {"wizard-send.png", "the wizard's sending page"},
                  {"wizard-finish.png", "the wizard's last page"},
                  {"inputs/WINDOWS/System32/drivers/wfax.sys", "the board driver file whose version the page shows"}});
