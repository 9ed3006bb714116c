// tamsel: the telephony service starts the provider over two fax channels of the simulated board
// (board driver and fax service running, parameters in the registry, the board initialisation tool
// run once), opens both lines, calls from line 1 to line 2 and answers; the fax device provider
// then sends a two-page document from line 1 and receives it on line 2 through device-specific
// requests (into received.tif); the lines drop, close and shut down. The report lists every
// message and completion the provider sent and the shared line records the fax device provider reads.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/nt.h"
#include "plat/win32.h"
#include "faxpages.h"
#include "scenario.h"
#include "sim/kestra.h"
#include "sim/telephony.h"

namespace {

constexpr char kParameters[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\Parameters";
constexpr char kResetValues[] = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\ResetValues";

// What the board software's set-up leaves behind: the provider's parameters, the board's values,
// the files they name (under inputs/) and the folder of the initialisation tool.
void install(const std::filesystem::path& folder) {
    // The loop also sets country_code to 0, and the line after it replaces that with 1, so the
    // order of the two matters.
    for (const char* v : {"dtmf_routing_num", "dtmf_routing_timeout", "loop_cur", "whcountry_code", "do_debug",
                          "country_code"})
        plat::nt::registry_set_dword(kParameters, v, 0);
    plat::nt::registry_set_dword(kParameters, "country_code", 1);
    plat::nt::registry_set_string(kParameters, "did_prefix", "DID:");
    plat::nt::registry_set_string(kParameters, "directory", folder.string());
    plat::nt::registry_set_string(kResetValues, "CARDWAKE_LOCATION", folder.string());
    // These values are all given the same string "1", so the scenario shows nothing about how the
    // provider treats different settings.
    for (const char* v : {"BFT_RCV_CAP", "CABS", "CED_TIMEOUT", "COUNTRY_CODE", "DID_DIGITS", "DID_VARIABLE", "DMA",
                          "ECM_ENABLE", "ERROR_ENABLE", "ID_STRING", "LINE_COMPRESSION", "MAX_WIDTH", "NRINGS",
                          "RESTRICT_RES", "SUBPWDSEP", "SWITCH_HOOK", "TONE", "V_LOOP_BREAK", "V_SILENCE_THRESH",
                          "V_SILENCE_WAIT", "V_TIMEOUT", "WIDTH_RES_BEHAVIOR", "FONT_FILE_PARAM"})
        plat::nt::registry_set_string(kResetValues, v, "1");
    // Each row ties a registry value to a file made below: the value receives the file's full
    // path, and the file is filled with a generated pattern of the given size.
    struct File {
        const char* value;
        const char* name;
        size_t size;
    } files[] = {{"FONT_FILE", "sim-font.fz8", 4000}, {"WH_CPARM", "WH_CPARM.CFG", 202}, {"FIRMWARE_2M", "kt509-2m.pex", 4096}};
    // The folder must exist before the files are written. The fax step later puts pages.tif in it
    // too.
    std::filesystem::create_directories(folder / "inputs");
    for (auto& f : files) {
        auto file = (folder / "inputs" / f.name).string();
        sim::kestra::write_file(file, sim::kestra::image(f.size, 3));
        plat::nt::registry_set_string(kResetValues, f.value, file);
    }
    plat::win32::set_service("wfax", SERVICE_RUNNING);
    plat::win32::set_service("Fax", SERVICE_RUNNING);
    // The tool is replaced by a callback that prints one line and returns 0 for success. The two
    // channels it names match the two the board is built with.
    plat::win32::register_tool("cardwake", [](const std::string&, std::string& out) {
        out = "cardwake: 2 channels awake\n";
        return 0u;
    });
}

// Telephony calls return a negative number for an error, 0 for immediate success and a positive
// request number when the result follows later, so the last two both count as ok.
const char* result_text(LONG r) { return r >= 0 ? "ok" : "FAILED"; }

// Builds one device-specific request for a line. The types used here are 1 to open a file, 2 to
// close it, 3 to send and 4 to receive. Path and mode matter for opening and stay empty otherwise.
// Each line gives its own station id.
sim::telephony::Reply request(sim::telephony::Service& service, int line, uint32_t type, const std::string& path = {},
                              const char* mode = "") {
    sim::telephony::Request r;
    r.type = type;
    r.path = path;
    r.mode = mode;
    r.local_id = line == 0 ? "+1 555 0100" : "+44 20 7946 0000";
    r.delete_temp = 4;
    return sim::telephony::FaxProvider::request(service, line, r);
}

// The fax device provider's job on both lines: open the files, receive on line 1, send on line 0,
// wait for both ends, read the records, close the files. True when every step succeeded.
bool fax(drvhost::Context& ctx, sim::telephony::Service& service) {
    std::string pages = (ctx.out / "inputs" / "pages.tif").string();
    std::string received = (ctx.out / "received.tif").string();
    if (!drvhost::write_pages(pages.c_str())) return false;
    bool ok = true;
    struct Step {
        int line;
        uint32_t type;
        std::string path;
        const char* mode;
        const char* what;
    } steps[] = {{0, 1, pages, "r", "opens inputs/pages.tif"},
                 {1, 1, received, "w", "opens received.tif for the reception"},
                 {1, 4, {}, "", "starts the reception"},
                 {0, 3, {}, "", "starts the send"}};
    for (const Step& s : steps) {
        auto reply = request(service, s.line, s.type, s.path, s.mode);
        ctx.report << "line " << s.line << " " << s.what << ": result " << reply.result << ", completion "
                   << reply.completion << "\n";
        // A step must be accepted, then completed, and completed without error. A result of 0 with
        // no completion is a failure. The loop goes on after one, so the report shows all four
        // steps.
        ok &= reply.result == 0 && reply.completed && reply.completion == 0;
    }
    for (int line = 0; line < 2; ++line)
        ok &= service.wait_for([&] { return sim::telephony::FaxProvider::transfer_ended(service, line); });
    {
        sim::telephony::FaxProvider records;
        // The records are read through a separate provider object that lives just for this block,
        // after both transfers have ended and before the files are closed.
        ok &= records.open();
        for (int unit = 0; unit < 2; ++unit) {
            auto r = records.record(unit);
            ctx.report << "transfer on line " << unit << " ended: " << sim::telephony::FaxProvider::describe(unit, r)
                       << "\n";
            // Both the status class and the status code must be 0 for a good transfer, on the
            // sending line as well as the receiving one.
            ok &= r.status_class == 0 && r.status_code == 0;
        }
    }
    // The files are closed before received.tif is opened below, so that libtiff reads what the
    // provider has finished writing.
    for (int line = 0; line < 2; ++line) {
        auto reply = request(service, line, 2);
        ctx.report << "line " << line << " closes its file: result " << reply.result << "\n";
        ok &= reply.result == 0;
    }
    // What arrived, as libtiff reads it.
    TIFF* t = TIFFOpen(received.c_str(), "r");
    if (!t) return false;
    // TIFFOpen has already loaded the first directory, so the loop reports a page before moving
    // on. TIFFReadDirectory returns 0 after the last one: a two-page file passes through the body
    // twice and leaves count at 2.
    int count = 0;
    do {
        // TIFFGetField leaves its target alone when a tag is absent, so the zeros show up in the
        // report. It takes untyped pointers, so these types must match what libtiff stores for
        // each tag.
        uint32_t width = 0, length = 0;
        float xres = 0, yres = 0;
        uint16_t compression = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        ctx.report << "received page " << ++count << ": " << width << " x " << length << " pels, " << xres << " x "
                   << yres << " dpi, compression " << compression << "\n";
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    ctx.report << "received.tif: " << count << " pages\n";
    // The document sent has two pages, so any other count fails even if all the requests
    // succeeded.
    return ok && count == 2;
}

int run(drvhost::Context& ctx) {
    install(ctx.out);
    std::vector<sim::kestra::ChannelDesc> descs(2);
    for (int unit = 0; unit < 2; ++unit) {
        descs[unit].unit = unit;
        descs[unit].firmware_present = true;
        // Fax with format parameters (a new phase B keeps its own resolution), T.6, two-dimensional
        // coding, sub-addresses, the higher resolutions and page headers.
        descs[unit].features = {0x7C, 0x00, 0x33, 0x81, 0x01};
    }
    // Just the called channel is set to answer with a fax tone.
    descs[1].answers_with_fax_tone = true;
    // The board is declared before the service, so it exists when the provider loads and outlives
    // the service when the function returns.
    sim::kestra::Board board(descs);
    // The number dialled below must be the one routed here, or the call would not reach channel 1.
    board.route("5550101", 1);

    sim::telephony::Service service;
    if (!service.load("tamsel")) {
        ctx.report << service.error() << "\n";
        return 1;
    }
    bool ok = true;
    LONG r = service.start(7, 100);
    ctx.report << "provider started: " << result_text(r) << ", interface version 0x" << std::hex << service.version()
               << std::dec << ", " << service.lines() << " lines\n";
    for (auto& name : service.line_names()) ctx.report << "  " << name << "\n";
    // Lists the runs of the initialisation tool recorded up to this point, after the provider has
    // started.
    for (auto& run : plat::win32::tool_runs())
        ctx.report << "board initialisation: " << run.program << " " << run.arguments << "\n";
    if (r != 0 || service.lines() != 2) return 1;

    for (int line = 0; line < 2; ++line) {
        r = service.open(line);
        ctx.report << "line " << line << " opened: " << result_text(r) << "\n";
        ok &= r == 0;
    }
    // Gives the newest call state of a line, or 0 when it has none yet. 0 is no telephony call
    // state, so the waits below keep waiting.
    auto state_of = [&](int line) {
        auto s = service.call_states(line);
        return s.empty() ? DWORD{0} : s.back();
    };
    r = service.make_call(0, "5550101");
    ctx.report << "line 0 calls 5550101: request " << r << "\n";
    ok &= r > 0 && service.wait_for([&] { return state_of(1) == LINECALLSTATE_OFFERING; });
    r = service.answer(1);
    ctx.report << "line 1 answers: request " << r << "\n";
    ok &= r > 0 && service.wait_for([&] { return state_of(0) == LINECALLSTATE_CONNECTED; });
    ctx.report << "connected: " << (ok ? "yes" : "no") << "\n";
    // A fax needs a connected call. The steps below run either way, so the lines are dropped and
    // closed after a failure as well.
    if (ok) ok &= fax(ctx, service);
    for (int line = 0; line < 2; ++line) {
        LONG drop = service.drop(line);
        LONG close = service.close_call(line);
        ctx.report << "line " << line << " drops (request " << drop << ") and closes the call: " << result_text(close)
                   << "\n";
        // The drop is asynchronous and returns a positive request number, while closing the call
        // finishes at once and returns 0. Each is tested in its own way.
        ok &= drop > 0 && close == 0;
    }

    ctx.report << "messages:\n";
    for (auto& m : service.messages()) ctx.report << "  " << sim::telephony::Service::describe(m) << "\n";
    ctx.report << "completions:";
    // Each pair is a request number and its result, so the numbers printed with the call, answer
    // and drops can be looked up here.
    for (auto& c : service.completions()) ctx.report << " " << c.request << "=" << c.result;
    ctx.report << "\n";
    {
        // The shared records are read while the provider is still loaded and its lines are open,
        // before the closing steps below.
        sim::telephony::FaxProvider fax;
        ok &= fax.open();
        ctx.report << "shared line records (" << plat::win32::mapping_security("WrenhollowTSPSharedMemory") << "):\n";
        for (int unit = 0; unit < 2; ++unit)
            ctx.report << "  " << sim::telephony::FaxProvider::describe(unit, fax.record(unit)) << "\n";
    }
    // The order is to close the lines, shut the provider down and then unload it.
    for (int line = 0; line < 2; ++line) ok &= service.close(line) == 0;
    ok &= service.shutdown() == 0;
    service.unload();
    // The log is read after the unload, so it also holds entries made during shutdown. A good run
    // leaves none.
    auto events = plat::win32::event_log();
    ctx.report << "event log: " << events.size() << " entries\n";
    ok &= events.empty();
    // Each call ended once.
    for (int line = 0; line < 2; ++line) {
        auto states = service.call_states(line);
        // Exactly one idle state is wanted: a count of 0 means the call never ended, and 2 that
        // its end was reported twice. The history is still available after the unload because the
        // service object keeps it.
        ok &= std::count(states.begin(), states.end(), DWORD{LINECALLSTATE_IDLE}) == 1;
    }
    return ok ? 0 : 1;
}

// The module directory is set before run loads the provider by its bare name. The board and the
// service are locals of run, so they are gone before the simulated system is reset.
int run_tamsel(drvhost::Context& ctx) {
    plat::nt::reset();
    plat::win32::reset();
    plat::win32::set_module_dir(ctx.modules.string());
    int rc = run(ctx);
    plat::win32::reset();
    plat::nt::reset();
    return rc;
}

}  // namespace

// The file names are relative to the scenario's output folder. Those under inputs/ have to match
// the table in install and the path in fax.
DRVHOST_SCENARIO("tamsel", "telephony provider: two fax lines opened, a call from one to the other answered, a "
                           "two-page fax sent and received through device-specific requests, the call dropped and "
                           "closed, with the provider's messages and the shared line records",
                 run_tamsel,
                 {
                  {"received.tif", "the two pages line 2 received from line 1, as the fax device provider asked"},
                  {"inputs/pages.tif", "the two pages line 1 sends, made with libtiff"},
                  {"cardwake.log", "what the board initialisation tool printed when the provider ran it"},
                  {"inputs/kt509-2m.pex", "the firmware image the board software installed (a pattern)"},
                  {"inputs/sim-font.fz8", "the font the board software installed (a pattern)"},
                  {"inputs/WH_CPARM.CFG", "the country parameter file the board software installed (a pattern)"}});
