// kestra: the board API library on a simulated two-channel board. Channel 0 calls channel 1: both
// are attached, reset and configured (the firmware and a font go down by blocks), channel 0 dials,
// channel 1 answers, channel 0 hangs up, and the driver's history of both channels is printed.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/nt.h"
#include "plat/win32.h"
#include "scenario.h"
#include "sim/kestra.h"

namespace {

// The caller's view of the library: its argument blocks by layout, its entry points by ordinal.
struct Result {
    int32_t status_class, code;
};
struct LineArgs {
    Result result;
    int32_t unit;
    char* file;
    char* config_line;
    uint32_t reset_status;
    int32_t line_type, port, digital[10], no_fonts, reset_mode_given, reset_mode, use_defaults, port_extra;
    char* isdn_text[5];
    int32_t isdn_bearer, isdn_bchan_pref;
    uint8_t alert_value;
    int32_t retain;
    void* saved_line;
};
struct CallArgs {
    Result result;
    int32_t call_type;
    char called_number[128], called_subaddress[128], calling_number[128], calling_subaddress[128],
        redirecting_number[128];
    int32_t redirect_reason;
    char* dial_string;
    int32_t cp_mode, timeout, cp_param;
    void* abort_func;
    int32_t abort_arg;
    uint8_t cp_class, cp_code;
    char* db_file;
    void* call_result;
    int32_t wait, reason;
    void* list_func;
    char* number;
};
struct HistoryArgs {
    Result result;
    FILE* file;
    int32_t unit, last, print_chan, consec_seq, dont_reduce_fifo, continuous;
};

std::ofstream* g_trace = nullptr;
int trace_line(const char* line) {
    *g_trace << line << "\n";
    return 0;
}

struct Kestra {
    HMODULE module;
    template <typename F>
    F at(WORD ordinal) const {
        return reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    }
    void* (*attach)(LineArgs*) = at<void* (*)(LineArgs*)>(217);
    int (*reset)(void*, LineArgs*) = at<int (*)(void*, LineArgs*)>(229);
    void (*detach)(void*, LineArgs*) = at<void (*)(void*, LineArgs*)>(221);
    int (*wait_for_call)(void*, CallArgs*) = at<int (*)(void*, CallArgs*)>(231);
    void (*answer)(void*, CallArgs*) = at<void (*)(void*, CallArgs*)>(216);
    int (*dial)(void*, CallArgs*) = at<int (*)(void*, CallArgs*)>(222);
    int (*cp_enable)(void*, CallArgs*) = at<int (*)(void*, CallArgs*)>(219);
    int (*data_cp)(void*, CallArgs*) = at<int (*)(void*, CallArgs*)>(153);
    void (*terminate)(void*, CallArgs*) = at<void (*)(void*, CallArgs*)>(230);
    int (*check_state)(void*, int) = at<int (*)(void*, int)>(56);
    void (*res_hangup)(void*, Result*) = at<void (*)(void*, Result*)>(286);
    void* (*debug_func)(int (*)(const char*)) = at<void* (*)(int (*)(const char*))>(103);
    int (*debug_mode)(int) = at<int (*)(int)>(264);
    void (*error_message)(void*, const Result*, char*) = at<void (*)(void*, const Result*, char*)>(117);
    void (*history_unit)(HistoryArgs*) = at<void (*)(HistoryArgs*)>(301);
};

std::string text_of(const Kestra& k, const Result& r) {
    char buf[160] = {};
    k.error_message(nullptr, &r, buf);
    return std::string(buf) + ": " + (buf + 31);
}

int run(drvhost::Context& ctx, const Kestra& k) {
    std::ofstream trace(ctx.out / "trace.log");
    g_trace = &trace;
    k.debug_func(trace_line);
    k.debug_mode(-1);

    std::vector<sim::kestra::ChannelSpec> specs(2);
    for (int unit = 0; unit < 2; ++unit) specs[unit].unit = unit;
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

    void* line[2] = {};
    bool ok = true;
    for (int unit = 0; unit < 2; ++unit) {
        LineArgs a{};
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

    CallArgs cp{};
    cp.cp_mode = 2;
    k.cp_enable(line[0], &cp);
    CallArgs dial{};
    dial.dial_string = const_cast<char*>("5550101");
    int dialled = k.dial(line[0], &dial);
    ctx.report << "channel 0 dials 5550101: " << (dialled == 0 ? "dialled" : text_of(k, dial.result)) << "\n";
    CallArgs wait{};
    wait.timeout = 30000;
    k.wait_for_call(line[1], &wait);
    ctx.report << "channel 1 waits for a call: " << text_of(k, wait.result) << ", call type " << wait.call_type
               << "\n";
    CallArgs answer{};
    k.answer(line[1], &answer);
    ctx.report << "channel 1 answers: off hook " << (board.off_hook(1) ? "yes" : "no") << "\n";
    CallArgs data{};
    while (k.data_cp(line[0], &data) == 0) {
        Result r{0, 300 + data.cp_code};
        ctx.report << "channel 0 call progress: class " << int(data.cp_class) << ", " << text_of(k, r) << "\n";
    }
    CallArgs end{};
    k.terminate(line[0], &end);
    ctx.report << "channel 0 hangs up: " << text_of(k, end.result) << "\n";
    k.check_state(line[1], 0);
    Result gone{};
    k.res_hangup(line[1], &gone);
    ctx.report << "channel 1 sees: " << text_of(k, gone) << "\n";
    ok &= dialled == 0 && wait.result.code == 352 && gone.status_class == 4 && gone.code == 3;

    std::filesystem::path history = ctx.out / "history.txt";
    FILE* f = std::fopen(history.c_str(), "w");
    for (int unit = 0; unit < 2 && f; ++unit) {
        HistoryArgs h{};
        h.file = f;
        h.unit = unit;
        k.history_unit(&h);
    }
    if (f) std::fclose(f);
    ctx.report << "event history (interrupts of both channels; everything in " << history.string() << "):\n";
    std::ifstream in(history);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("Hist chan", 0) == 0 || l.find(") < ") != std::string::npos) ctx.report << "  " << l << "\n";

    for (void* l : line) {
        LineArgs d{};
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

DRVHOST_SCENARIO("kestra", "fax board API: two channels reset, identified, loaded with firmware, call each other",
                 run_kestra);
