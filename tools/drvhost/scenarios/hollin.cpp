// hollin: the video miniport finds a Z310-class board, lists its modes and sets one on the monitor,
// where the display driver's first picture is drawn and the frame the board shows kept as shown.png;
// then, with TV output enabled and the add-on encoder answering on the board's I2C bus, lists the TV
// modes and sets one on the TV. Each mode is read back through the standard requests. Then once per
// chip of the family's list: find the board, list its modes, set one and show the clocks the chip
// layer programmed, or see the board refused when its layer is not bound; and a Z560 board shows
// the TV on its second CRTC. Last, a kernel client hooks the video-input interrupt and the DirectX
// kernel takes the capture services while the board's video input delivers fields on the virtual
// clock from its capture unit's test source: the interrupt routine calls both, and a transfer moves
// a captured field's lines into the kernel's pages (capture.png).
// Then, on a board with a flat panel, the VGA side: the text mode through the BIOS, a font, colours
// and a cursor, a full-screen application's text, the state saved, the adapter's own mode set and
// the state restored; the text screen the board shows is drawn as vga-text.png. In between, the
// display driver's configuration client: its display configurations, a layout made current and a
// mode chosen by the numbers a private request gives it.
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
#include "frame.h"
#include "sim/hollin/chips.h"
#include "sim/hollin/panel.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/hollin/z310.h"
#include "sim/i2c/devices.h"
#include "sim/i2c/edid.h"
#include "sim/scanout.h"
#include "video/ioctl.h"

namespace {

constexpr ULONG kTvMode = 0x8;  // driver-specific flag of a mode shown on the TV
constexpr size_t kVgaStateSize = 263696;  // the hardware-state buffer the port hands over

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

// The display driver's first picture after a 16-bit mode set, drawn through the mapped frame buffer at
// the stride the mode gives (colour bars over a gradient), and the frame the board then shows.
bool draw_and_show(drvhost::Context& ctx, const sim::hollin::Board& board) {
    VIDEO_MEMORY none{nullptr};
    auto map = plat::videoport::request(0, IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 16);
    auto cur = plat::videoport::request(0, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
    VIDEO_MEMORY_INFORMATION info{};
    VIDEO_MODE_INFORMATION mode{};
    std::memcpy(&info, map.output.data(), std::min(map.output.size(), sizeof info));
    std::memcpy(&mode, cur.output.data(), std::min(cur.output.size(), sizeof mode));
    auto* fb = static_cast<PUCHAR>(info.FrameBufferBase);
    if (map.status || cur.status || !fb || mode.BitsPerPlane != 16) return false;
    const ULONG w = mode.VisScreenWidth, h = mode.VisScreenHeight;
    auto pixel = [w, h](ULONG x, ULONG y) -> uint32_t {
        static constexpr uint16_t kBars[8] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};
        if (y < h / 3) return kBars[x * 8 / w];
        return (x * 32 / w) << 11 | (y * 64 / h) << 5 | ((x ^ y) >> 4 & 1) * 31;
    };
    for (ULONG y = 0; y < h; ++y)
        for (ULONG x = 0; x + 1 < w; x += 2)
            WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(fb + y * mode.ScreenStride + 2 * x),
                                 pixel(x, y) | pixel(x + 1, y) << 16);
    sim::scanout::Frame frame = board.shown();
    bool written = frame.width == w && frame.height == h && sim::scanout::write_png(ctx.out / "shown.png", frame);
    ctx.report << "shown frame " << frame.width << "x" << frame.height << (written ? " written to shown.png" : " not written")
               << "\n";
    plat::videoport::request(0, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &info.VideoRamBase, sizeof info.VideoRamBase, 0);
    return written;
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
    if (!tv) ok = draw_and_show(ctx, *board) && ok;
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
    // The board's capture unit writes each field from its test source where its capture address
    // points (the start of video memory after reset), then raises the field's status.
    plat::videoport::start_video_input(0, field, [b](unsigned n) {
        b->capture_field(n);
        b->set_video_input(1, n);
    });
    sim::clock().advance(4 * field);
    // Captured lines from video memory into the kernel's pages, signalled at once.
    VIDEO_MEMORY none{nullptr};
    auto map = plat::videoport::request(0, IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 16);
    VIDEO_MEMORY_INFORMATION info{};
    std::memcpy(&info, map.output.data(), std::min(map.output.size(), sizeof info));
    auto* memory = static_cast<uint8_t*>(info.VideoRamBase);
    constexpr ULONG kLines = sim::hollin::Board::kFieldLines, kWidth = sim::hollin::Board::kFieldWidth;
    DDSURFACEDATA surface{};
    surface.fpLockPtr = reinterpret_cast<ULONG_PTR>(memory);
    surface.dwWidth = kWidth;
    surface.dwHeight = kLines;
    surface.lPitch = 2 * kWidth;
    std::vector<uint8_t> pages(kLines * 704);
    PMDL mdl = IoAllocateMdl(pages.data(), static_cast<ULONG>(pages.size()), FALSE, FALSE, nullptr);
    DDTRANSFEROUTINFO polarity{};
    ok = ok && memory && mdl && dx.transfer({&surface, 0, kLines, 7, 0, mdl}, polarity) == 0;
    uint32_t sum = 0;
    for (uint8_t v : pages) sum = sum * 31 + v;
    // The kernel's pages hold the field's lines at 352 pixels, YUY2.
    sim::scanout::Layers captured;
    captured.primary = sim::scanout::Surface::contiguous(pages, 0, 704, sim::scanout::Format::YUY2, 352, kLines);
    bool shown = sim::scanout::write_png(ctx.out / "capture.png", sim::scanout::compose(captured));
    ok = ok && shown;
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
    ctx.report << "\ntransfer 7 of " << kLines << " lines" << (shown ? " (capture.png)" : "") << ": checksum 0x" << std::hex << sum << std::dec << ", polarity "
               << polarity.dwBufferPolarity << ", status answered " << done.dwTransferID << "\n";
    if (mdl) IoFreeMdl(mdl);
    for (auto& rep : plat::videoport::reports()) ctx.report << "video port: " << rep << "\n";
    ok = ok && fields > 0 && g_hooked_fields == fields && dx.interrupts().size() == fields + 1 &&
         plat::videoport::reports().empty();
    plat::videoport::reset();
    plat::nt::reset();
    return ok;
}

// A cell's glyph: a frame with the character code's bits as bars inside it.
std::vector<uint8_t> bar_font() {
    std::vector<uint8_t> in(8 + 256 * 16 + 3);
    const uint16_t width = 8, height = 16;
    const uint32_t size = 256 * 16;
    std::memcpy(&in[0], &width, 2);
    std::memcpy(&in[2], &height, 2);
    std::memcpy(&in[4], &size, 4);
    for (unsigned c = 0; c < 256; ++c) {
        uint8_t* g = &in[8 + c * 16];
        g[1] = g[14] = 0x7E;
        for (unsigned y = 2; y < 14; ++y) g[y] = 0x42;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (c >> bit & 1) g[4 + bit] |= 0x3C;
    }
    return in;
}

uint32_t checksum(const sim::hollin::Board& b) {
    uint32_t sum = b.misc();
    auto add = [&sum](uint32_t v) { sum = sum * 31 + v; };
    for (unsigned i = 0; i < 25; ++i) add(b.crtc(i));
    for (unsigned i = 0; i < 5; ++i) add(b.seq(i));
    for (unsigned i = 0; i < 9; ++i) add(b.gfx(i));
    for (unsigned i = 0; i < 21; ++i) add(b.attr(i));
    for (uint8_t v : b.palette()) add(v);
    for (unsigned p = 0; p < 4; ++p)
        for (uint32_t a = 0; a + 1 < sim::hollin::Board::kPlaneSize; ++a) add(b.plane(p, a));
    return sum;
}

bool run_vga(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry) {
    plat::nt::reset();
    plat::videoport::reset();
    sim::hollin::BoardConfig config = sim::hollin::z310_board();
    config.legacy_vga = true;
    auto board = std::make_unique<sim::hollin::Board>(config);
    std::vector<uint8_t> edid = sim::i2c::edid1(0x0821);
    edid[0x14] |= 0x80;  // the panel's digital input
    sim::i2c::fix_checksum(edid);
    auto panel = std::make_shared<sim::hollin::PanelExpander>();
    panel->ddc().add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid));
    board->i2c(1).add(panel);
    sim::hollin::Board* b = board.get();
    plat::videoport::set_int10([b](VIDEO_X86_BIOS_ARGUMENTS& a) {
        sim::hollin::BiosCall call{a.Eax, a.Ebx, a.Ecx, a.Edx};
        VP_STATUS s = static_cast<VP_STATUS>(b->int10(call));
        a.Eax = call.eax;
        return s;
    });
    ULONG status = plat::videoport::load(entry, "hollin");
    ctx.report << "\nVGA on a flat-panel board: DriverEntry 0x" << std::hex << status << std::dec
               << ", emulator access entries: "
               << (plat::videoport::device_count() ? plat::videoport::config_info(0).NumEmulatorAccessEntries : 0) << "\n";
    if (plat::videoport::device_count() != 1) return false;
    auto modes = list_modes();
    bool ok = !modes.empty() && modes[0].VisScreenWidth == 720 && modes[0].VisScreenHeight == 400;
    ULONG text = 0;
    auto step = [&ctx, &ok](const char* what, const plat::videoport::Reply& r) {
        ctx.report << what << ": status " << r.status << "\n";
        ok = ok && r.status == 0;
    };
    step("set the 720x400 text mode", plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &text, 4, 0));
    auto font = bar_font();
    step("load an 8x16 font", plat::videoport::request(0, IOCTL_VIDEO_LOAD_AND_SET_FONT, font, 0));
    std::vector<uint8_t> colours(4 + 64 * 4);
    colours[0] = 64;
    for (unsigned i = 0; i < 64; ++i) {
        colours[4 + i * 4] = static_cast<uint8_t>((i >> 2 & 1) * 0xAA + (i >> 5 & 1) * 0x55);
        colours[5 + i * 4] = static_cast<uint8_t>((i >> 1 & 1) * 0xAA + (i >> 4 & 1) * 0x55);
        colours[6 + i * 4] = static_cast<uint8_t>((i & 1) * 0xAA + (i >> 3 & 1) * 0x55);
    }
    step("colour registers", plat::videoport::request(0, IOCTL_VIDEO_SET_COLOR_REGISTERS, colours, 0));
    VIDEO_CURSOR_POSITION cursor{40, 12};
    step("cursor position", plat::videoport::request(0, IOCTL_VIDEO_SET_CURSOR_POSITION, &cursor, sizeof cursor, 0));
    step("emulation on", plat::videoport::request(0, IOCTL_VIDEO_ENABLE_VDM, nullptr, 0, 0));
    // The application's screen: every character in colours by row and column.
    auto* window = static_cast<uint8_t*>(sim::bus().host_of(0xA0000, 0x20000));
    for (unsigned r = 0; r < 25 && window; ++r) {
        for (unsigned c = 0; c < 80; ++c) {
            sim::bus().mem_write(window + 0x18000 + (r * 80 + c) * 2, (r * 80 + c) & 0xFF, 1);
            sim::bus().mem_write(window + 0x18000 + (r * 80 + c) * 2 + 1, (r & 7) << 4 | (c % 15 + 1), 1);
        }
    }
    // The application's clock select reaches the board without its bit 3.
    uint32_t misc = 0x6F;
    plat::videoport::vdm_port_access(0, 0x3C2, 1, true, misc);
    const uint32_t before = checksum(*b);

    std::vector<uint8_t> state(kVgaStateSize);
    VIDEO_HARDWARE_STATE record{reinterpret_cast<PVIDEO_HARDWARE_STATE_HEADER>(state.data()),
                                static_cast<ULONG>(state.size())};
    step("save the VGA state", plat::videoport::request(0, IOCTL_VIDEO_SAVE_HARDWARE_STATE, &record, sizeof record, sizeof record));
    LONG own = -1;
    for (const auto& m : modes) {
        if (m.VisScreenWidth == 1024 && m.VisScreenHeight == 768 && m.BitsPerPlane == 16) own = static_cast<LONG>(m.ModeIndex);
    }
    ULONG own_index = static_cast<ULONG>(own);
    ok = ok && own >= 0;
    step("set 1024x768x16", plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &own_index, 4, 0));
    step("set the text mode again", plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &text, 4, 0));
    step("restore the VGA state", plat::videoport::request(0, IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &record, sizeof record, 0));
    const uint32_t after = checksum(*b);

    ctx.report << "VGA state checksum before save 0x" << std::hex << before << ", after restore 0x" << after << std::dec
               << (before == after ? " (same)" : " (DIFFERENT)") << "; miscellaneous output 0x" << std::hex
               << int(b->misc()) << std::dec << "\n";
    ok = ok && before == after;
    unsigned w = 0, h = 0;
    std::vector<uint32_t> pixels = b->render_text(&w, &h);
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t p : pixels) {
        rgb.push_back(static_cast<uint8_t>(p >> 16));
        rgb.push_back(static_cast<uint8_t>(p >> 8));
        rgb.push_back(static_cast<uint8_t>(p));
    }
    bool written = w && h && drvhost::write_png(ctx.out / "vga-text.png", w, h, rgb);
    ctx.report << "text screen " << w << "x" << h << (written ? " written to vga-text.png" : " not written") << "\n";
    for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
    ok = ok && written && plat::videoport::reports().empty();
    plat::videoport::reset();
    plat::nt::reset();
    return ok;
}

constexpr ULONG private_code(ULONG function) { return 0x230000u | function << 2; }

// The display driver's configuration client on a board with a monitor that answers its EDID: the
// display configurations the layout offers, a single layout made current, the modes of one record
// in it with their numbers in the mode list, the fastest of them set, and its timing summary.
bool run_private_client(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry) {
    plat::nt::reset();
    plat::videoport::reset();
    auto board = std::make_unique<sim::hollin::Board>(sim::hollin::z310_board());
    board->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, sim::i2c::edid1(0x0821)));
    ULONG status = plat::videoport::load(entry, "hollin");
    ctx.report << "\nprivate requests: DriverEntry 0x" << std::hex << status << std::dec << "\n";
    if (plat::videoport::device_count() != 1) return false;
    plat::videoport::enumerate_children(0);
    list_modes();

    ULONG first = 0;
    auto sized = plat::videoport::request(0, private_code(0x846), &first, 4, 4);
    ULONG bytes = 0;
    std::memcpy(&bytes, sized.output.data(), std::min<size_t>(sized.output.size(), 4));
    auto configs = plat::videoport::request(0, private_code(0x846), &first, 4, bytes);
    std::ofstream out(ctx.out / "configurations.txt");
    out << "# display width x height, desktop width x height, bits per pixel, refresh\n";
    for (size_t at = 0; at + 24 <= configs.output.size(); at += 24) {
        ULONG c[6];
        std::memcpy(c, configs.output.data() + at, sizeof c);
        out << c[0] << "x" << c[1] << "  " << c[2] << "x" << c[3] << "  " << c[4] << "  " << c[5] << " Hz\n";
    }
    ULONG listed = configs.information / 24;
    ctx.report << "display configurations: " << listed << " (configurations.txt)\n";

    struct {
        ULONG desk_width = 1024, desk_height = 768, disp_width = 1024, disp_height = 768, bpp = 16, kase = 0;
        USHORT kind = 1;
        uint8_t rest[30] = {};
    } layout;
    auto made = plat::videoport::request(0, private_code(0x851), &layout, sizeof layout, 0);
    struct {
        ULONG selector = 0, reserved = 0xFFFFFFFF, count = 1;
        ULONG record[32] = {1024, 768, 1024, 768, 16, 0, 1};
    } query;
    list_modes();
    auto numbered = plat::videoport::request(0, private_code(0x81E), &query, sizeof query, 64);
    std::vector<ULONG> words(numbered.output.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), numbered.output.data(), words.size() * 4);
    ULONG count = words.size() >= 2 ? words[1] : 0;
    ctx.report << "single layout made current: status " << made.status << "; 1024x768x16 in it: " << count
               << " modes, numbered";
    for (ULONG i = 0; i < count && 2 + i < words.size(); ++i) ctx.report << " " << words[2 + i];
    ctx.report << "\n";
    bool ok = listed > 0 && made.status == 0 && count > 0 && 2 + count <= words.size();
    if (ok) {
        ULONG index = words[1 + count];
        auto set = plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &index, 4, 0);
        auto cur = plat::videoport::request(0, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
        VIDEO_MODE_INFORMATION shown{};
        std::memcpy(&shown, cur.output.data(), std::min(cur.output.size(), sizeof shown));
        query.record[7] = shown.Frequency;  // the summary of the refresh set
        auto summary = plat::videoport::request(0, private_code(0x81B), &query, sizeof query, 32);
        ULONG clock = 0;
        USHORT f[12] = {};
        std::memcpy(&clock, summary.output.data(), std::min<size_t>(summary.output.size(), 4));
        if (summary.output.size() >= 28) std::memcpy(f, summary.output.data() + 4, sizeof f);
        ctx.report << "mode " << index << " set (" << describe(shown) << "): status " << set.status
                   << "; timing summary: status " << summary.status
                   << ", pixel clock " << clock << " kHz, horizontal " << f[0] << "+" << f[1] << "+" << f[2] << "+"
                   << f[3] << ", vertical " << f[4] << "+" << f[5] << "+" << f[6] << "+" << f[7] << "\n";
        ok = set.status == 0 && summary.status == 0 && clock > 0;
    }
    for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
    ok = ok && plat::videoport::reports().empty();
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
    ok = run_private_client(ctx, entry) && ok;
    ok = run_vga(ctx, entry) && ok;
    ctx.report << "modes written to " << (ctx.out / "modes.txt").string() << "\n";
    return ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("hollin",
                 "video miniport: per chip of the family find the board, list its modes and set one; TV on a Z310 and a Z560; "
                 "capture fields through the hooked interrupt and the DirectX kernel services; a configuration client's private requests; "
                 "the VGA text screen saved and restored",
                 run_hollin,
                 {
                  {"modes.txt", "the modes the miniport lists for the monitor and for the TV"},
                  {"configurations.txt", "the display configurations the miniport offers a configuration client"},
                  {"shown.png", "the frame the board shows after the monitor's mode set and the display driver's first picture"},
                  {"capture.png", "a field the board's capture unit wrote, as the DirectX line transfer delivered it into the kernel's pages"},
                  {"vga-text.png", "the VGA text screen the board shows after the state was saved and restored"}});
