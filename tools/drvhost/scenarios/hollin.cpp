// hollin: the video miniport finds a Z310-class board, lists its modes and sets one on the monitor;
// then, with TV output enabled and the add-on encoder answering on the board's I2C bus, lists the TV
// modes and sets one on the TV. Each mode is read back through the standard requests. Then once per
// chip of the family's list: find the board, list its modes, set one and show the clocks the chip
// layer programmed, or see the board refused when its layer is not bound; and a Z560 board shows
// the TV on its second CRTC. Last, a kernel client hooks the video-input interrupt and the DirectX
// kernel takes the capture services while the board's video input delivers fields on the virtual
// clock: the interrupt routine calls both, and a transfer moves captured lines into the kernel's pages.
#include <cstring>
#include <fstream>
#include <iomanip>
#include <memory>

#include "nt/registry.h"
#include "plat/nt.h"
#include "plat/videoport.h"
#include "plat/videoport_dx.h"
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

// The first of a few common modes that the board offers, so that any chip's board sets one.
bool set_common_mode(drvhost::Context& ctx, const std::vector<VIDEO_MODE_INFORMATION>& modes) {
    struct Wanted {
        ULONG w, h, bpp, refresh;
    } const kWanted[] = {{1024, 768, 16, 75}, {800, 600, 16, 60}, {640, 480, 8, 60}};
    for (const Wanted& m : kWanted) {
        for (const VIDEO_MODE_INFORMATION& o : modes) {
            if (o.VisScreenWidth == m.w && o.VisScreenHeight == m.h && o.BitsPerPlane == m.bpp && o.Frequency == m.refresh) {
                return set_and_read_back(ctx, modes, m.w, m.h, m.bpp, m.refresh);
            }
        }
    }
    ctx.report << "none of the common modes is offered\n";
    return false;
}

void print_modes(std::ofstream& out, const std::string& title, const std::vector<VIDEO_MODE_INFORMATION>& modes) {
    out << "\n# " << title << "\n";
    for (const VIDEO_MODE_INFORMATION& m : modes) out << std::setw(3) << m.ModeIndex << "  " << describe(m) << "\n";
}

// The clocks as the board holds them: PCI option words 0x40 and 0x54, and the PLLs the layer
// programmed, those of an external RAMDAC in kHz, else the M/N/P registers of the chip's pixel,
// system and video PLLs.
void print_clocks(drvhost::Context& ctx, sim::hollin::Board& board) {
    ctx.report << "clocks: option words 0x" << std::hex << board.pci().peek(0x40) << " / 0x" << board.pci().peek(0x54)
               << std::dec;
    if (const sim::hollin::ExternalRamdac* r = board.ramdac()) {
        using sim::hollin::RamdacPll;
        ctx.report << ", RAMDAC 0x" << std::hex << int(r->id()) << std::dec << " PLLs pixel "
                   << r->output_khz(RamdacPll::Pixel) << " kHz, memory " << r->output_khz(RamdacPll::Memory)
                   << " kHz, loop " << r->output_khz(RamdacPll::Loop) << " kHz\n";
        return;
    }
    auto mnp = [&board](unsigned m, unsigned n, unsigned p) {
        return std::to_string(board.dac(m)) + "/" + std::to_string(board.dac(n)) + "/" + std::to_string(board.dac(p));
    };
    ctx.report << ", PLL M/N/P pixel " << mnp(0x4C, 0x4D, 0x4E) << ", system " << mnp(0x2C, 0x2D, 0x2E) << ", video "
               << mnp(0x8E, 0x8F, 0x8D) << "\n";
}

// One chip of the family: a board with its description when sim/hollin has one, else a bare
// board of its id. A described board must start, offer modes and set one; a board whose layer is
// not bound is refused, and that is no failure as long as it leaves nothing claimed.
bool run_chip(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry, const sim::hollin::ChipDescription& chip,
              std::ofstream& out) {
    plat::nt::reset();
    plat::videoport::reset();
    sim::hollin::BoardConfig config;
    if (chip.board) {
        config = chip.board();
    } else {
        config.device_id = chip.device_id;
        config.revision = chip.first_revision;
    }
    auto board = std::make_unique<sim::hollin::Board>(config);
    ULONG status = plat::videoport::load(entry, "hollin");
    ctx.report << "\n" << chip.chip << " (device " << std::hex << config.device_id << " revision "
               << int(config.revision) << std::dec << ", " << (chip.layer ? chip.layer : "unnamed") << " layer"
               << (chip.board ? "" : ", no board model") << "): DriverEntry 0x" << std::hex << status << std::dec
               << ", boards started: " << plat::videoport::device_count() << "\n";
    bool ok;
    if (plat::videoport::device_count() == 0) {
        bool clean = plat::videoport::mappings().empty() && plat::videoport::reports().empty();
        ctx.report << "board refused" << (clean ? ", nothing left claimed" : " with claims left behind") << "\n";
        ok = clean && !chip.board;
    } else {
        auto modes = list_modes();
        print_modes(out, std::string(chip.chip) + " (" + (chip.layer ? chip.layer : "unnamed") + " layer)", modes);
        ctx.report << "modes offered: " << modes.size() << "\n";
        ok = !modes.empty() && set_common_mode(ctx, modes);
        print_clocks(ctx, *board);
        for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
        ok = ok && plat::videoport::reports().empty();
    }
    plat::videoport::reset();
    plat::nt::reset();
    return ok;
}

// A Z560-class board with the monitor on its first CRTC and the TV on its second, through the
// chip's own encoder.
bool run_z560_tv(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry, std::ofstream& out) {
    plat::nt::reset();
    plat::videoport::reset();
    auto pins = sim::hollin::z560_pins();
    pins[0x75] = 0x41;  // Dac and TV
    pins[0x74] = 0x21;  // two CRTCs' outputs
    auto board = std::make_unique<sim::hollin::Board>(sim::hollin::z560_board(pins, 0x7B47, 0x81));
    plat::nt::registry_set_dword(plat::videoport::device_key("hollin", 0), "Default.TV.Enable", 1);
    ULONG status = plat::videoport::load(entry, "hollin");
    ctx.report << "\nZ560 with the TV on its second CRTC: DriverEntry 0x" << std::hex << status << std::dec
               << ", boards started: " << plat::videoport::device_count() << "\n";
    bool ok = plat::videoport::device_count() == 1;
    if (ok) {
        auto modes = list_modes();
        print_modes(out, "Z560, TV on the second CRTC", modes);
        ctx.report << "modes offered: " << modes.size() << "\n";
        std::vector<uint8_t> before(board->tv_regs().begin(), board->tv_regs().end());
        ok = !modes.empty() && set_and_read_back(ctx, modes, 800, 600, 16, 75);
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) changed += before[i] != board->tv_regs()[i];
        bool running = board->regs().peek(0x3C10) & 1;
        ctx.report << "second CRTC " << (running ? "running" : "stopped") << ", encoder registers written: " << changed
                   << "\n";
        print_clocks(ctx, *board);
        for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
        ok = ok && running && changed > 0 && plat::videoport::reports().empty();
    }
    plat::videoport::reset();
    plat::nt::reset();
    return ok;
}

// The interrupt-hooking interface as a kernel client knows it: the port's header and one routine.
constexpr GUID kHookGuid = {0x8885DA7E, 0xCAD5, 0x4D14, {0xA2, 0x1C, 0xC2, 0xBA, 0x70, 0x7E, 0x38, 0x90}};
struct HookRequest {
    ULONG events;
    VOID (*callback)(ULONG status, ULONG mask, PVOID context1, PVOID context2);
    PVOID context1, context2;
};
struct HookInterface {
    INTERFACE header;
    ULONG (*hook)(PVOID context, ULONG action, HookRequest* request);
};
constexpr ULONG kRegister = 0x100, kEnable = 0x102, kDisable = 0x103, kUnregister = 0x101, kVideoInput = 0x10000;

unsigned g_hooked_fields;
VOID on_field(ULONG, ULONG, PVOID, PVOID) { ++g_hooked_fields; }

bool run_capture(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry) {
    plat::nt::reset();
    plat::videoport::reset();
    auto board = std::make_unique<sim::hollin::Board>(sim::hollin::z310_board());
    ULONG status = plat::videoport::load(entry, "hollin");
    ctx.report << "\ncapture: DriverEntry 0x" << std::hex << status << std::dec
               << ", interrupt connected: " << (plat::videoport::interrupt_enabled(0) ? "yes" : "no") << "\n";
    if (plat::videoport::device_count() != 1) return false;
    HookInterface hooks{};
    bool ok = plat::videoport::query_interface(0, kHookGuid, sizeof hooks, 1, &hooks) == NO_ERROR;
    HookRequest r{kVideoInput, on_field, nullptr, nullptr};
    g_hooked_fields = 0;
    ok = ok && hooks.hook(hooks.header.Context, kRegister, &r) == 0 && hooks.hook(hooks.header.Context, kEnable, &r) == 0;
    plat::videoport::DxKernel dx(0);
    ok = ok && dx.available() && dx.enable_irq(DDIRQ_VPORT0_VSYNC) == 0;
    sim::hollin::Board* b = board.get();
    const sim::Ticks field = sim::kTicksPerSecond / 60;
    plat::videoport::start_video_input(0, field, [b](unsigned n) { b->set_video_input(1, n); });
    sim::clock().advance(4 * field);
    // Captured lines from video memory into the kernel's pages, signalled at once.
    VIDEO_MEMORY none{nullptr};
    auto map = plat::videoport::request(0, IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 16);
    VIDEO_MEMORY_INFORMATION info{};
    std::memcpy(&info, map.output.data(), std::min(map.output.size(), sizeof info));
    auto* memory = static_cast<uint8_t*>(info.VideoRamBase);
    for (ULONG i = 0; memory && i < 100 * 1408; ++i) memory[i] = static_cast<uint8_t>(i * 13 + (i >> 10));
    DDSURFACEDATA surface{};
    surface.fpLockPtr = reinterpret_cast<ULONG_PTR>(memory);
    surface.dwWidth = 704;
    surface.dwHeight = 100;
    surface.lPitch = 1408;
    std::vector<uint8_t> pages(100 * 704);
    PMDL mdl = IoAllocateMdl(pages.data(), static_cast<ULONG>(pages.size()), FALSE, FALSE, nullptr);
    DDTRANSFEROUTINFO polarity{};
    ok = ok && memory && mdl && dx.transfer({&surface, 0, 100, 7, 0, mdl}, polarity) == 0;
    uint32_t sum = 0;
    for (uint8_t v : pages) sum = sum * 31 + v;
    sim::clock().advance(2 * field);
    const unsigned fields = plat::videoport::video_input_fields(0);
    plat::videoport::stop_video_input(0);
    DDGETTRANSFERSTATUSOUTINFO done{};
    ok = ok && dx.transfer_status(done) == 0 && done.dwTransferID == 7;
    ok = ok && dx.enable_irq(0) == 0 && hooks.hook(hooks.header.Context, kDisable, &r) == 0 &&
         hooks.hook(hooks.header.Context, kUnregister, &r) == 0;
    ctx.report << "fields: " << fields << ", hooked routine called " << g_hooked_fields
               << " times, DirectX callback flags:";
    for (DWORD f : dx.interrupts()) ctx.report << " " << f;
    ctx.report << "\ntransfer 7 of 100 lines: checksum 0x" << std::hex << sum << std::dec << ", polarity "
               << polarity.dwBufferPolarity << ", status answered " << done.dwTransferID << "\n";
    if (mdl) IoFreeMdl(mdl);
    for (auto& rep : plat::videoport::reports()) ctx.report << "video port: " << rep << "\n";
    ok = ok && fields > 0 && g_hooked_fields == fields && dx.interrupts().size() == fields + 1 &&
         plat::videoport::reports().empty();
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
    for (const auto& chip : sim::hollin::chips()) ok = run_chip(ctx, entry, chip, out) && ok;
    ok = run_z560_tv(ctx, entry, out) && ok;
    ok = run_capture(ctx, entry) && ok;
    ctx.report << "modes written to " << (ctx.out / "modes.txt").string() << "\n";
    return ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("hollin",
                 "video miniport: per chip of the family find the board, list its modes and set one; TV on a Z310 and a Z560; "
                 "capture fields through the hooked interrupt and the DirectX kernel services",
                 run_hollin,
                 {
                  {"modes.txt", "the modes the miniport lists for the monitor and for the TV"}});
