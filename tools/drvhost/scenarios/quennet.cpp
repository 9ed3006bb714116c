// quennet: the device installer installs two fax boards one after the other (the first registers
// the snap-in, the telephony provider and the fax device provider and starts the fax service; the
// fax service restarts as each board becomes known), refuses a third board over a board driver that
// is too old, then removes both boards, the last removal undoing the registrations. The report
// shows the state after each step; events.txt holds the event log with the co-installer's texts.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/nt.h"
#include "plat/win32.h"
#include "scenario.h"

namespace {

constexpr char kServiceKey[] = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\wfax";
// The set-up values written by prepare lie under this key. Its disappearance after the last
// removal is one of the scenario's checks.
constexpr char kStackKey[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP";
// The scenario just looks this key up and does not write it, so its presence shows that the
// snap-in was registered.
constexpr char kSnapInClass[] =
    "\\Registry\\Machine\\Software\\Classes\\CLSID\\{5C409ACF-59DC-49A5-B60F-418E4FF519B0}\\InprocServer32";
// This is the Windows setup class for multifunction devices.
constexpr GUID kMultifunctionClass = {0x4d36e971, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

void write_driver(const std::filesystem::path& file, WORD major, WORD minor, WORD build) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write("MZ-image", 8);
    const WORD file_version[4] = {major, minor, build, 0}, product[4] = {major, minor, build, 0};
    auto block = plat::win32::version_resource(file_version, product);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
}

// What the board software's set-up leaves behind before the installer runs.
void prepare(const std::filesystem::path& windows) {
    plat::nt::registry_set_string(kServiceKey, "ImagePath", "\\SystemRoot\\System32\\drivers\\wfax.sys");
    plat::nt::registry_set_string(std::string(kStackKey) + "\\ResetValues", "SNAPIN_LOCATION",
                                  "C:\\Program Files\\Wrenhollow\\nestal.dll");
    plat::nt::registry_set_string(std::string(kStackKey) + "\\Parameters", "directory", "C:\\Wrenhollow\\fax");
    plat::win32::set_windows_dir(windows.string());
    // The service begins stopped, so the "running" seen in a later report must come from a start
    // during an installation.
    plat::win32::set_service("Fax", SERVICE_STOPPED);
    plat::win32::set_service_timing("Fax", {1500, 3000, false});
    // One provider is present from the beginning. The checks below therefore expect two telephony
    // providers after an installation and one after the last removal.
    plat::win32::add_telephony_provider("unimdm.tsp");
}

// The number makes the instance id unique, and removal finds the node by that id. This is why the
// removals below can build a board with an empty hardware id just to obtain its name.
plat::win32::DeviceNode board(int n, const char* hardware_id) {
    plat::win32::DeviceNode node;
    node.instance_id = "PCI\\VEN_7D1A&DEV_5A70\\" + std::to_string(n);
    node.class_guid = kMultifunctionClass;
    node.service = "Wfax";
    node.hardware_ids = {hardware_id};
    return node;
}

std::string state() {
    std::ostringstream s;
    s << "    telephony providers:";
    for (auto& p : plat::win32::telephony_providers()) s << " " << p.permanent_id << "=" << p.file_name;
    s << "\n    fax device providers:";
    for (auto& p : plat::win32::fax_providers()) s << " " << p.guid << " \"" << p.friendly_name << "\"";
    s << "\n    fax service controls:";
    for (auto& c : plat::win32::service_controls()) s << " " << c << ";";
    // States between stopped and running also print as "not running".
    s << " now " << (plat::win32::service_state("Fax") == SERVICE_RUNNING ? "running" : "not running");
    s << "\n    stack key: " << (plat::nt::registry_key_exists(kStackKey) ? "present" : "gone");
    s << "\n    snap-in: " << (plat::nt::registry_key_exists(kSnapInClass) ? "registered" : "not registered");
    s << "\n    event log: " << plat::win32::event_log().size() << " entries\n";
    return s.str();
}

int run(drvhost::Context& ctx, HMODULE quennet) {
    auto co_installer =
        reinterpret_cast<plat::win32::CoInstallerProc>(GetProcAddress(quennet, "WRENHOLLOWCoInstaller"));
    if (!co_installer) {
        ctx.report << "quennet has no co-installer entry point\n";
        return 1;
    }
    auto windows = ctx.out / "inputs" / "WINDOWS";
    auto driver = windows / "System32" / "drivers" / "wfax.sys";
    write_driver(driver, 4, 3, 2);
    prepare(windows);
    bool ok = true;
    // The arguments are evaluated before the body, so the installation or removal is complete when
    // state() is printed. A wrong answer is marked and remembered, and the remaining steps still
    // run.
    auto step = [&](const std::string& what, DWORD answer, DWORD expected) {
        ctx.report << what << ": " << answer << (answer == expected ? "" : " (unexpected)") << "\n" << state();
        ok &= answer == expected;
    };
    step("board 1 installed", plat::win32::install_device(board(1, "PCI\\VEN_7D1A&DEV_5A70&SUBSYS_90507D1B"), co_installer),
         NO_ERROR);
    // Two telephony providers are the one from prepare plus the newly registered one.
    ok &= plat::win32::telephony_providers().size() == 2 && plat::win32::fax_providers().size() == 1 &&
          plat::nt::registry_key_exists(kSnapInClass);
    step("board 2 installed", plat::win32::install_device(board(2, "PCI\\VEN_7D1A&DEV_5A50&SUBSYS_5A507D1A"), co_installer),
         NO_ERROR);
    // The counts are the same as after board 1: a second board must not register the providers
    // again.
    ok &= plat::win32::telephony_providers().size() == 2 && plat::win32::fax_providers().size() == 1;

    // A board driver older than 4.3.1 is in the system: the install of a third board stops.
    write_driver(driver, 4, 2, 9);
    step("board 3 over driver 4.2.9", plat::win32::install_device(board(3, "PCI\\VEN_7D1A&DEV_5A70&SUBSYS_90307D1B"), co_installer),
         ERROR_GEN_FAILURE);
    // The refused board must leave no device node behind, so boards 1 and 2 are the two counted.
    ok &= plat::win32::device_nodes().size() == 2;
    // The accepted driver version is put back before the removals.
    write_driver(driver, 4, 3, 2);

    step("board 2 removed", plat::win32::remove_device(board(2, "").instance_id, co_installer), NO_ERROR);
    // Board 1 still needs the fax device provider, so removing board 2 must keep it.
    ok &= plat::win32::fax_providers().size() == 1;
    step("board 1 removed", plat::win32::remove_device(board(1, "").instance_id, co_installer), NO_ERROR);
    // With the last board gone, the provider from prepare is the one left, and the whole stack key
    // must be gone, including the values prepare wrote beneath it.
    ok &= plat::win32::telephony_providers().size() == 1 && plat::win32::fax_providers().empty() &&
          !plat::nt::registry_key_exists(kStackKey);

    ctx.report << "installer calls:\n";
    for (auto& c : plat::win32::installer_calls()) ctx.report << "  " << c << "\n";
    // Binary mode keeps the \r\n written below as it is on every platform.
    std::ofstream events(ctx.out / "events.txt", std::ios::binary);
    for (auto& e : plat::win32::event_log()) {
        // The text comes from the module's own message table, so this must run while quennet is
        // loaded. Inserts are ignored, which leaves placeholders such as %1 in the text. If no
        // message is found, the buffer stays empty and just the entry's header line is written.
        char text[2048] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, quennet, e.id, 0, text, sizeof text,
                       nullptr);
        events << e.source << " type " << e.type << " category " << e.category << " id 0x" << std::hex << e.id
               << std::dec << "\r\n" << text;
        ctx.report << "event 0x" << std::hex << e.id << std::dec << " (type " << e.type << ", category " << e.category
                   << ")\n";
    }
    // Each event source the co-installer opened must have been closed by now.
    ok &= plat::win32::open_event_sources() == 0;
    return ok ? 0 : 1;
}

// The module directory has to be set before LoadLibraryA, which is given a bare name. A failed
// load keeps the 1 in rc. The library is freed after run returns, since run uses both its entry
// point and its message table.
int run_quennet(drvhost::Context& ctx) {
    plat::nt::reset();
    plat::win32::reset();
    plat::win32::set_module_dir(ctx.modules.string());
    int rc = 1;
    if (HMODULE quennet = LoadLibraryA("quennet")) {
        rc = run(ctx, quennet);
        FreeLibrary(quennet);
    } else {
        ctx.report << "quennet could not be loaded\n";
    }
    plat::win32::reset();
    plat::nt::reset();
    return rc;
}

}  // namespace

DRVHOST_SCENARIO("quennet", "board co-installer: two boards installed one after the other (the first registers the "
                            "snap-in, the telephony provider and the fax device provider), a third refused over a "
                            "too old board driver, both removed and the registrations undone",
                 run_quennet,
                 {{"events.txt", "the event log: every entry the co-installer wrote, with its message text"},
                  {"inputs/WINDOWS/System32/drivers/wfax.sys", "the board driver file the version gate reads (its version resource)"}});
