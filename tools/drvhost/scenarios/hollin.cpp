// hollin: the video miniport finds a Z310-class board, lists its modes and sets one on the monitor;
// then, with TV output enabled and the add-on encoder answering on the board's I2C bus, lists the TV
// modes and sets one on the TV. Each mode is read back through the standard requests. Then once per
// chip whose layer is built: find the board, list its modes, set one and show the clocks the chip
// layer programmed.
#include <cstring>
#include <fstream>
#include <iomanip>
#include <memory>

#include "nt/registry.h"
#include "plat/nt.h"
#include "plat/videoport.h"
#include "scenario.h"
#include "sim/hollin/board.h"
#include "sim/hollin/chips.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/hollin/z310.h"
#include "video/ioctl.h"

namespace {

constexpr ULONG kTvMode = 0x8;  // driver-specific flag of a mode shown on the TV

std::vector<VIDEO_MODE_INFORMATION> list_modes() {
    auto num = plat::videoport::request(0, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, sizeof(VIDEO_NUM_MODES));
    VIDEO_NUM_MODES n{};
    std::memcpy(&n, num.output.data(), std::min(num.output.size(), sizeof n));
    auto list = plat::videoport::request(0, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, n.NumModes * 80);
    std::vector<VIDEO_MODE_INFORMATION> modes(list.output.size() / 80);
    if (!modes.empty()) std::memcpy(modes.data(), list.output.data(), modes.size() * 80);
    return modes;
}

std::string describe(const VIDEO_MODE_INFORMATION& m) {
    return std::to_string(m.VisScreenWidth) + "x" + std::to_string(m.VisScreenHeight) + "x" +
           std::to_string(m.BitsPerPlane) + " @ " + std::to_string(m.Frequency) + " Hz" +
           ((m.DriverSpecificAttributeFlags & kTvMode) ? " (TV)" : "");
}

// Sets the first listed mode of that size and depth and reads it back; true when both agree.
bool set_and_read_back(drvhost::Context& ctx, const std::vector<VIDEO_MODE_INFORMATION>& modes, ULONG w, ULONG h,
                       ULONG bpp, ULONG refresh) {
    for (const VIDEO_MODE_INFORMATION& m : modes) {
        if (m.VisScreenWidth != w || m.VisScreenHeight != h || m.BitsPerPlane != bpp || m.Frequency != refresh) continue;
        ULONG index = m.ModeIndex;
        auto set = plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &index, 4, 0);
        auto cur = plat::videoport::request(0, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
        VIDEO_MODE_INFORMATION back{};
        std::memcpy(&back, cur.output.data(), std::min(cur.output.size(), sizeof back));
        bool same = cur.status == 0 && std::memcmp(&back, &m, sizeof back) == 0;
        ctx.report << "set mode " << index << " " << describe(m) << ": status " << set.status << ", read back "
                   << describe(back) << (same ? "" : " (DIFFERENT)") << ", stride " << back.ScreenStride << "\n";
        return set.status == 0 && same;
    }
    ctx.report << w << "x" << h << "x" << bpp << " @ " << refresh << " Hz is not offered\n";
    return false;
}

bool run_act(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry, bool tv, std::ofstream& out) {
    plat::nt::reset();
    plat::videoport::reset();
    auto board = std::make_unique<sim::hollin::Board>(sim::hollin::z310_board());
    auto encoder = std::make_shared<sim::hollin::TvEncoder>(0x36);
    encoder->set_load(0x0F);
    board->i2c(1).add(encoder);
    if (tv) plat::nt::registry_set_dword(plat::videoport::device_key("hollin", 0), "Default.TV.Enable", 1);
    ULONG status = plat::videoport::load(entry, "hollin");
    ctx.report << (tv ? "\nTV output enabled" : "monitor") << ": DriverEntry 0x" << std::hex << status << std::dec
               << ", boards started: " << plat::videoport::device_count() << "\n";
    if (plat::videoport::device_count() != 1) return false;

    auto modes = list_modes();
    size_t on_tv = 0;
    out << (tv ? "\n# TV output\n" : "# monitor\n");
    for (const VIDEO_MODE_INFORMATION& m : modes) {
        out << std::setw(3) << m.ModeIndex << "  " << describe(m) << "\n";
        on_tv += (m.DriverSpecificAttributeFlags & kTvMode) ? 1 : 0;
    }
    ctx.report << "modes offered: " << modes.size() << ", " << on_tv << " of them on the TV\n";
    bool ok = !modes.empty() && on_tv == (tv ? modes.size() : 0);
    std::vector<uint8_t> before = encoder->regs();
    ok = (tv ? set_and_read_back(ctx, modes, 640, 480, 32, 60) : set_and_read_back(ctx, modes, 1024, 768, 16, 75)) && ok;
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != encoder->regs()[i];
    ctx.report << "CRTC: CR00 " << int(board->crtc(0)) << ", CR01 " << int(board->crtc(1)) << ", CR06 0x" << std::hex
               << int(board->crtc(6)) << ", pixel depth CRTCEXT3 0x" << int(board->crtcext(3)) << std::dec
               << "; drawing engine pitch " << board->regs().peek(0x1C8C) << ", screen fills " << board->fills()
               << "; TV encoder (revision " << int(encoder->regs()[sim::hollin::kTvRevision]) << ") registers written: "
               << changed << "\n";
    ok = ok && (tv ? changed > 0 : true);
    auto reset = plat::videoport::request(0, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, 0);
    ctx.report << "reset to VGA: status " << reset.status << "\n";
    for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
    ok = ok && reset.status == 0 && plat::videoport::reports().empty();
    plat::videoport::reset();
    plat::nt::reset();
    return ok;
}

struct ChipAct {
    const char* chip;
    const char* layer;
    sim::hollin::BoardConfig config;
    bool driven;  // the miniport starts only boards it drives
};

bool run_chip(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry, const ChipAct& act, std::ofstream& out) {
    plat::nt::reset();
    plat::videoport::reset();
    auto board = std::make_unique<sim::hollin::Board>(act.config);
    ULONG status = plat::videoport::load(entry, "hollin");
    ctx.report << "\n" << act.chip << " (device " << std::hex << act.config.device_id << " revision "
               << int(act.config.revision) << std::dec << ", " << act.layer << " layer): DriverEntry 0x" << std::hex
               << status << std::dec << ", boards started: " << plat::videoport::device_count() << "\n";
    bool ok = plat::videoport::device_count() == (act.driven ? 1u : 0u);
    if (!act.driven) {
        ctx.report << "not driven by this miniport\n";
    } else if (ok) {
        auto modes = list_modes();
        out << "\n# " << act.chip << "\n";
        for (const VIDEO_MODE_INFORMATION& m : modes) out << std::setw(3) << m.ModeIndex << "  " << describe(m) << "\n";
        ctx.report << "modes offered: " << modes.size() << "\n";
        ok = !modes.empty() && set_and_read_back(ctx, modes, 1024, 768, 16, 75);
        ctx.report << "clocks: option words 0x" << std::hex << board->pci().peek(0x40) << " / 0x"
                   << board->pci().peek(0x54) << std::dec << ", pixel PLL M/N/P " << int(board->dac(0x4C)) << "/"
                   << int(board->dac(0x4D)) << "/" << int(board->dac(0x4E)) << "\n";
        for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
        ok = ok && plat::videoport::reports().empty();
    }
    plat::videoport::reset();
    plat::nt::reset();
    return ok;
}

int run_hollin(drvhost::Context& ctx) {
    drvhost::Module module(ctx, "hollin");
    if (!module.loaded()) return 1;
    auto entry = module.entry<plat::videoport::DriverEntryFn>("DriverEntry");
    std::ofstream out(ctx.out / "modes.txt");
    bool ok = run_act(ctx, entry, false, out);
    ok = run_act(ctx, entry, true, out) && ok;
    const ChipAct chips[] = {
        {"Z310", "BDS", sim::hollin::z310_board(), true},
        {"Z560", "KRL", sim::hollin::z560_board(), true},
        {"Z560", "KRL", sim::hollin::z560_board(sim::hollin::z560_pins(), 0x7B63, 0x01), true},
    };
    for (const ChipAct& act : chips) ok = run_chip(ctx, entry, act, out) && ok;
    ctx.report << "modes written to " << (ctx.out / "modes.txt").string() << "\n";
    return ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("hollin",
                 "video miniport: find a Z310-class board, list its modes, set one on the monitor and one on the TV",
                 run_hollin);
