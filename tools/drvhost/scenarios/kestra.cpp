// kestra: the board API library on a simulated two-channel board. Channel 0 calls channel 1: both
// are attached, reset and configured (the firmware and a font go down by blocks), channel 0 dials,
// channel 1 answers, channel 0 sends a two-page fax that channel 1 receives into received.tif, and
// the negotiated parameters, the page results and the driver's history of both channels are printed.
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestra/vell.h"
#include "plat/nt.h"
#include "plat/win32.h"
#include "scenario.h"
#include "sim/kestra.h"

namespace {

// The library's entry points this scenario calls, bound by the ordinals of its export table.
struct Kestra {
    HMODULE module;
    template <typename F>
    F at(WORD ordinal) const {
        return reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    }
    decltype(&VellLineAttach) attach = at<decltype(&VellLineAttach)>(217);
    decltype(&VellLineReset) reset = at<decltype(&VellLineReset)>(229);
    decltype(&VellLineDetach) detach = at<decltype(&VellLineDetach)>(221);
    decltype(&VellLineWaitForCall) wait_for_call = at<decltype(&VellLineWaitForCall)>(231);
    decltype(&VellLineAnswer) answer = at<decltype(&VellLineAnswer)>(216);
    decltype(&VellLineOriginateCall) originate = at<decltype(&VellLineOriginateCall)>(228);
    decltype(&VellDebugFuncSet) debug_func = at<decltype(&VellDebugFuncSet)>(103);
    decltype(&VellDebugModeSet) debug_mode = at<decltype(&VellDebugModeSet)>(264);
    decltype(&VellErrorMessage) error_message = at<decltype(&VellErrorMessage)>(117);
    decltype(&VellHistoryDumpUnit) history_unit = at<decltype(&VellHistoryDumpUnit)>(301);
    using Fax = decltype(&VellFaxSend);
    Fax send = at<Fax>(189);
    Fax set_receive_fmt = at<Fax>(198);
    Fax set_local_id = at<Fax>(195);
    Fax begin_receive = at<Fax>(163);
    Fax remote_info = at<Fax>(173);
    Fax wait_training = at<Fax>(205);
    Fax rcv_page_tiff = at<Fax>(183);
    Fax end_reception = at<Fax>(172);
    decltype(&VellTiffOpen) tiff_open = at<decltype(&VellTiffOpen)>(249);
    decltype(&VellTiffClose) tiff_close = at<decltype(&VellTiffClose)>(248);
    decltype(&VellInfopktOpenMem) ipk_open_mem = at<decltype(&VellInfopktOpenMem)>(211);
    decltype(&VellInfopktClose) ipk_close = at<decltype(&VellInfopktClose)>(206);
    decltype(&_wh_free_func) free_func = at<decltype(&_wh_free_func)>(288);
};

std::ofstream* g_trace = nullptr;
int trace_line(const char* line) {
    *g_trace << line << "\n";
    return 0;
}

std::string text_of(const Kestra& k, const VellResult& r) {
    char buf[VELL_ERROR_BUFFER] = {};
    k.error_message(nullptr, &r, buf);
    return std::string(buf) + ": " + (buf + VELL_ERROR_TEXT);
}

// A page with a letterhead bar, a box and some lines of "text", 1728 pels wide.
std::vector<uint8_t> page_bits(int height, int seed) {
    std::vector<uint8_t> bits(216u * height, 0);
    auto set = [&](int x, int y) { bits[216u * y + x / 8] |= 0x80 >> (x % 8); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 1728; ++x) {
            bool bar = y >= 40 && y < 70 && x >= 100 && x < 1628;
            bool box = (y == 120 || y == 320) && x >= 200 && x < 900 + 200 * seed;
            bool text = y > 400 && (y / 12) % 3 == 0 && (x / (7 + seed)) % 4 != 0 && x > 150 && x < 1500;
            if (bar || box || text) set(x, y);
        }
    return bits;
}

// The document to send, made with libtiff: page 1 at normal resolution, page 2 fine.
bool write_pages(const char* path) {
    TIFF* t = TIFFOpen(path, "w");
    if (!t) return false;
    int heights[] = {1100, 2200};
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, heights[page]);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, heights[page]);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, page ? 196.0 : 98.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, page, 2);
        auto bits = page_bits(heights[page], page);
        for (int y = 0; y < heights[page]; ++y) TIFFWriteScanline(t, &bits[216u * y], static_cast<uint32_t>(y), 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

const char* rate_text(int code) {
    static const char* kRates[] = {"2400", "4800", "7200", "9600", "7200 (V.17)", "9600 (V.17)", "12000 (V.17)",
                                   "14400 (V.17)", "12000 (V.33)", "14400 (V.33)"};
    return code >= 0 && code < 10 ? kRates[code] : "unknown";
}
const char* resolution_text(int code) {
    static const char* kRes[] = {"204 x 98 dpi", "204 x 196 dpi", "204 x 400 dpi", "300 x 300 dpi", "400 x 400 dpi"};
    return code >= 0 && code < 5 ? kRes[code] : "other";
}

// Channel 0 sends pages.tif through the whole-call send; channel 1 receives it the way the
// telephony provider does, page by page into received.tif. True when both ends succeeded.
bool fax(drvhost::Context& ctx, const Kestra& k, VellLine* sender, VellLine* receiver) {
    if (!write_pages("pages.tif")) {
        ctx.report << "cannot write pages.tif\n";
        return false;
    }
    // The document as an infopacket stream in memory: its parameters, then the TIFF file.
    char doc[64] = {};
    const uint8_t head[] = {0xF4, 0x7E, 7, 0, 0, 0, 0, 0x04, 0x7F, 14, 0};
    std::memcpy(doc, head, sizeof head);
    std::memcpy(doc + 11, "pages.tif", 10);
    VellInfopktArgs mem{};
    mem.mem = doc;
    mem.mem_size = 21;
    mem.stream = k.ipk_open_mem(&mem);
    VellFaxArgs s{}, r{};
    s.send_stream = mem.stream;
    s.local_id = const_cast<char*>("+1 555 0100");
    int sent = -1, pages = 0;
    std::vector<std::string> lines;
    plat::win32::Thread rx([&] {
        VellTiffArgs t{};
        t.path = const_cast<char*>("received.tif");
        t.mode = const_cast<char*>("w");
        r.rcv_tiff = t.tiff = k.tiff_open(&t);
        r.data_fmt = 17;  // T.6, first pel in the low bit, as the telephony provider asks: the board re-codes
        k.set_receive_fmt(receiver, &r);
        r.local_id = const_cast<char*>("+1 555 0101");
        k.set_local_id(receiver, &r);
        if (r.rcv_tiff && k.begin_receive(receiver, &r) == 0 && k.remote_info(receiver, &r) == 0 &&
            k.wait_training(receiver, &r) == 0) {
            lines.push_back(std::string("channel 1 receives from \"") + r.remote.remote_id + "\"");
            int more;
            do {
                more = k.rcv_page_tiff(receiver, &r);
                if (more < 0) break;
                ++pages;
                lines.push_back("channel 1 page " + std::to_string(pages) + ": DCS resolution " +
                                resolution_text(r.rcv_dcs_resolution) + ", width code " + std::to_string(r.width) +
                                (more ? ", another page follows" : ", last page"));
            } while (more > 0);
        }
        VellFaxArgs end{};
        k.end_reception(receiver, r.result.status_class ? &end : &r);
        if (t.tiff) k.tiff_close(&t);
    });
    sent = k.send(sender, &s);
    rx.join();
    ctx.report << "channel 0 sends pages.tif (2 pages, G3 1-D, normal then fine) to \"" << s.report.remote_id << "\": "
               << (sent == 0 ? "sent" : text_of(k, s.result)) << "\n";
    for (auto& l : lines) ctx.report << l << "\n";
    ctx.report << "channel 1 reception: " << (r.result.status_class ? text_of(k, r.result) : "complete") << ", " << pages
               << " pages in " << (ctx.out / "received.tif").string() << "\n";
    ctx.report << "page results of channel 0 (" << s.report.pages << " pages, " << s.report.bad_pages << " bad):\n";
    for (PAGE_RES* p = s.report.first; p;) {
        ctx.report << "  page: " << p->total_lines << " lines, " << rate_text(p->rate) << " bit/s, "
                   << resolution_text(p->dcs_resolution) << ", width code " << p->dcs_width << ", confirmed "
                   << (p->confirm == 0x8C ? "MCF" : p->confirm == 0x4C ? "RTN" : "?") << "\n";
        PAGE_RES* next = p->next;
        k.free_func(p, 0, 10);
        p = next;
    }
    for (PAGE_RES* p = r.report.first; p;) {
        PAGE_RES* next = p->next;
        k.free_func(p, 1, 10);
        p = next;
    }
    mem.stream = s.send_stream;
    k.ipk_close(&mem);
    return sent == 0 && pages == 2 && r.result.status_class == 0;
}

int run(drvhost::Context& ctx, const Kestra& k) {
    std::ofstream trace(ctx.out / "trace.log");
    g_trace = &trace;
    k.debug_func(trace_line);
    k.debug_mode(-1);

    std::vector<sim::kestra::ChannelSpec> specs(2);
    for (int unit = 0; unit < 2; ++unit) {
        specs[unit].unit = unit;
        specs[unit].features = {0x7C, 0x00, 0x33, 0x81, 0x01};  // fax with T.6, 2-D, PCX and headers
    }
    sim::kestra::Board board(specs);
    board.route("5550101", 1);
    sim::kestra::write_file("kt509.pex", sim::kestra::image(65536, 5));
    sim::kestra::write_file("kt509-2m.pex", sim::kestra::image(98304, 6));
    sim::kestra::write_file("sim-font.fz8", sim::kestra::image(4000, 7));
    std::vector<uint8_t> usa(202, 0);
    usa[1] = 18;  // tone length
    sim::kestra::write_country_file("WH_CPARM.CFG", 202, {{0x10, usa}});
    std::filesystem::copy_file(std::string(SIM_KESTRA_FIXTURES) + "/kestra.cfg", "kestra.cfg",
                               std::filesystem::copy_options::overwrite_existing);

    VellLine* line[2] = {};
    bool ok = true;
    for (int unit = 0; unit < 2; ++unit) {
        VellLineArgs a{};
        a.unit = unit;
        line[unit] = k.attach(&a);
        if (!line[unit]) {
            ctx.report << "attach " << unit << ": " << text_of(k, a.result) << "\n";
            return 1;
        }
        a = {};
        a.file = const_cast<char*>("kestra.cfg");
        int rc = k.reset(line[unit], &a);
        ctx.report << "channel " << unit << ": reset " << (rc == 0 ? "ok" : "FAILED") << ", status 0x" << std::hex
                   << a.reset_status << std::dec << ", firmware " << board.downloaded(unit, 2).size()
                   << " bytes, font " << board.downloaded(unit, 100).size() << " bytes\n";
        ok &= rc == 0;
    }

    // Channel 1 waits for the call and answers on a thread of its own; channel 0 calls.
    VellCallArgs detect{};
    detect.timeout = -1;  // ring detection stays on from here
    k.wait_for_call(line[1], &detect);
    VellCallArgs wait{};
    plat::win32::Thread callee([&] {
        wait.timeout = 30000;
        k.wait_for_call(line[1], &wait);
        VellCallArgs answer{};
        if (wait.result.code == 352) k.answer(line[1], &answer);
    });
    VellCallArgs call{};
    call.dial_string = const_cast<char*>("5550101");
    call.cp_mode = 2;
    k.originate(line[0], &call);
    callee.join();
    ctx.report << "channel 1 waits for a call: " << text_of(k, wait.result) << ", call type " << wait.call_type
               << ", answers: off hook " << (board.off_hook(1) ? "yes" : "no") << "\n";
    ctx.report << "channel 0 calls 5550101: " << text_of(k, call.result) << "\n";
    bool dialled = call.result.status_class == 0 && call.result.code == 317;
    ok &= dialled && wait.result.code == 352;
    ok &= fax(ctx, k, line[0], line[1]);

    std::filesystem::path history = ctx.out / "history.txt";
    FILE* f = std::fopen(history.c_str(), "w");
    for (int unit = 0; unit < 2 && f; ++unit) {
        VellHistoryArgs h{};
        h.file = f;
        h.unit = unit;
        k.history_unit(&h);
    }
    if (f) std::fclose(f);
    ctx.report << "event history (interrupts of both channels; everything in " << history.string() << "):\n";
    std::ifstream in(history);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("Hist chan", 0) == 0 || l.find(") < ") != std::string::npos) ctx.report << "  " << l << "\n";

    for (VellLine* l : line) {
        VellLineArgs d{};
        k.detach(l, &d);
    }
    k.debug_mode(0);
    k.debug_func(nullptr);
    g_trace = nullptr;
    ctx.report << "trace written to " << (ctx.out / "trace.log").string() << "\n";
    return ok ? 0 : 1;
}

int run_kestra(drvhost::Context& ctx) {
    plat::nt::reset();
    plat::win32::reset();
    plat::win32::set_module_dir(ctx.modules.string());
    HMODULE module = LoadLibraryA("kestra.dll");
    if (!module) {
        ctx.report << "cannot load kestra from " << ctx.modules.string() << "\n";
        return 1;
    }
    auto here = std::filesystem::current_path();
    std::filesystem::current_path(ctx.out);
    int rc = run(ctx, Kestra{module});
    std::filesystem::current_path(here);
    FreeLibrary(module);
    plat::win32::reset();
    plat::nt::reset();
    return rc;
}

}  // namespace

DRVHOST_SCENARIO("kestra", "fax board API: two channels reset, loaded with firmware, call each other and fax two pages",
                 run_kestra);
