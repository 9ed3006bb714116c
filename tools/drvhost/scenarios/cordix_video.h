// cordix's video side, part of the cordix scenario: a desktop drawn by DirectDraw fills with a window
// in the key colour, a YUY2 picture (colour bars over a luma ramp) copied from system memory into
// an overlay surface, shown scaled over the desktop through the destination key with changed colour
// controls, and the frame the chip shows written out; then a video port captures the chip's test
// source into a surface, and a captured field is written out.
#pragma once

#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

#include "plat/dx.h"
#include "plat/dx_video.h"
#include "plat/gdi.h"
#include "display.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"
#include "sim/scanout.h"
#include "cordix_dxva.h"

namespace cordix_video {

// Shows a driver's video paths on a simulated chip in one device session at 1024x768x32. `run`
// sets up chip, miniport, device and runtime, then calls `show_overlay`, `capture` and the clip
// decoder in that order, each only if the one before succeeded. The first two create their own
// video object and surfaces on the shared runtime and destroy them again, so the next step starts
// with the memory free. Pictures are composed from the chip's state or video memory after the
// simulated clock has moved on. Success travels both in the return value and in the shared `ok`.
inline std::string hex(DWORD dw) {
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << dw;
    return s.str();
}

// Leaves dwROP at zero, so a copy must set it itself.
inline DDBLTFX fill(DWORD colour) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    return fx;
}

// Eight colour bars over the upper two thirds, a luma ramp below, as YUY2.
inline std::vector<uint8_t> test_picture(DWORD w, DWORD h) {
    // Each row holds luma, then the chroma bytes that go second and fourth in a YUY2 pixel pair.
    static const uint8_t bars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                       {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    std::vector<uint8_t> px(size_t(w) * h * 2);
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; x += 2) {
            // Two pixels share four bytes, hence the step of two. The width must be even, or the
            // last pair would run past its line.
            uint8_t* p = &px[(size_t(y) * w + x) * 2];
            if (y < h * 2 / 3) {
                // At width 320 each bar is 40 pixels wide; the last pair, x = 318, gives index 7,
                // so the table is never overrun.
                const uint8_t* b = bars[x * 8 / w];
                p[0] = p[2] = b[0], p[1] = b[1], p[3] = b[2];
            } else {
                // Luma runs from 16 at the left to 234 at x = 319 of 320, with neutral chroma, so
                // the ramp is grey.
                p[0] = uint8_t(16 + x * 219 / w), p[2] = uint8_t(16 + (x + 1) * 219 / w), p[1] = p[3] = 128;
            }
        }
    return px;
}

// If the surfaces can't be created, `ok` is left as it was and only the return value tells of the
// failure, so the caller must use it.
inline bool show_overlay(drvhost::Context& ctx, plat::dx::Runtime& dd, sim::cordix::Chip& chip, bool& ok) {
    std::ostream& out = ctx.report;
    plat::dx::Video video(dd);
    video.get_info();
    std::vector<plat::dx::Surface*> primary, overlay;
    // The overlay needs its own format, since it differs from the 32-bit desktop.
    DDSURFACEDESC od = plat::dx::describe(DDSCAPS_OVERLAY, 320, 240);
    od.dwFlags |= DDSD_PIXELFORMAT;
    od.ddpfPixelFormat.dwSize = sizeof od.ddpfPixelFormat;
    od.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    od.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    if (dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, primary) != DD_OK ||
        dd.create_surfaces(od, 1, overlay) != DD_OK) {
        out << "  overlay: surfaces not created\n";
        return false;
    }
    constexpr DWORD kKey = 0x00FF00FF;
    // The blit comes first in the expression, so the whole desktop is drawn even after a refusal.
    auto blt = [&](const RECTL& r, DWORD colour) {
        DDBLTFX fx = fill(colour);
        ok = dd.blt(primary[0], &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK && ok;
    };
    // The desktop: a background, a window whose client area is the key colour, a dialog over it.
    blt({0, 0, 1024, 768}, 0x00204060);
    blt({150, 90, 890, 660}, 0x00C0C0C0);
    blt({150, 90, 890, 114}, 0x00000080);
    // Exactly the rectangle the overlay is later scaled to. The dialog drawn next replaces its
    // lower right part, from (620, 480), with other colours, so the picture must stay hidden
    // there. The order of these fills matters.
    blt({162, 126, 878, 648}, kKey);
    blt({620, 480, 940, 700}, 0x00E0E0D0);
    blt({620, 480, 940, 500}, 0x00804000);
    // The picture, copied from system memory into the overlay surface.
    std::vector<uint8_t> picture = test_picture(320, 240);
    // A hand-made surface over `picture`, which must stay alive and unmoved until the blit is
    // done. The pitch is 320 pixels of two bytes, and the format is taken from the overlay so that
    // the copy needs no conversion.
    plat::dx::Surface sys{};
    sys.local.lpGbl = &sys.global;
    sys.local.lpSurfMore = &sys.more;
    sys.local.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
    sys.global.wWidth = 320, sys.global.wHeight = 240, sys.global.lPitch = 640;
    sys.global.ddpfSurface = overlay[0]->global.ddpfSurface;
    sys.global.fpVidMem = reinterpret_cast<FLATPTR>(picture.data());
    DDBLTFX copy = fill(0);
    copy.dwROP = 0x00CC0020;
    ok = dd.blt(overlay[0], nullptr, &sys, nullptr, DDBLT_ROP | DDBLT_WAIT, &copy) == DD_OK && ok;

    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    fx.dckDestColorkey = {kKey, kKey};
    const RECTL src{0, 0, 320, 240}, dst{162, 126, 878, 648};
    // The override flag takes the key from fx; the primary is never given a key of its own here.
    // The picture is scaled from 320x240 to 716x522.
    const HRESULT shown = video.update_overlay(overlay[0], primary[0], &src, &dst, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
    DDCOLORCONTROL controls{};
    controls.dwFlags = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_SATURATION | DDCOLOR_HUE;
    controls.lBrightness = 5800, controls.lContrast = 12000, controls.lSaturation = 14000, controls.lHue = 20;
    const HRESULT set = video.color_control(overlay[0], DDRAWI_SETCOLOR, controls);
    // A separate, zeroed structure, so the values printed are the driver's answer and not an echo
    // of what was sent. They are reported but not compared; `ok` depends on the result codes.
    DDCOLORCONTROL read{};
    const HRESULT got = video.color_control(overlay[0], DDRAWI_GETCOLOR, read);
    // The display takes the overlay's registers at its next vertical blank.
    sim::clock().advance(sim::kTicksPerSecond / 30);
    // The frame is built from what the chip scans out. Pitch, format and size describe the primary
    // and must match the mode set in `run`.
    const sim::scanout::Frame frame = sim::scanout::compose(
        chip.scanout(static_cast<uint32_t>(primary[0]->global.lPitch), sim::scanout::Format::XRGB32, 1024, 768));
    const bool written = sim::scanout::write_png(ctx.out / "shown-overlay.png", frame);
    const auto& regs = chip.registers(0);
    out << "overlay: YUY2 320x240 to " << dst.right - dst.left << "x" << dst.bottom - dst.top << " at (" << dst.left << ", "
        << dst.top << ") through the key " << hex(kKey) << ": " << (shown == DD_OK ? "shown" : hex(DWORD(shown)))
        << "; colour controls set " << (set == DD_OK ? "ok" : hex(DWORD(set))) << ", read back brightness "
        << read.lBrightness << ", contrast " << read.lContrast << ", saturation " << read.lSaturation << ", hue "
        << read.lHue << (got == DD_OK ? "" : " (refused)") << "\n";
    // These registers are for the reader of the report; none of them decides the result.
    out << "  scaler " << hex(regs.peek(0x420)) << ", window " << hex(regs.peek(0x400)) << " to " << hex(regs.peek(0x404))
        << ", steps " << hex(regs.peek(0x480)) << " / " << hex(regs.peek(0x424)) << ", key control " << hex(regs.peek(0x4F4))
        << "; " << (written ? "shown-overlay.png" : "no frame written") << "\n";
    // Judged only after the report is written, so a failing run still shows its details.
    ok = ok && shown == DD_OK && set == DD_OK && got == DD_OK && written;
    // The overlay is hidden before its surface is destroyed, so the chip no longer shows that
    // memory.
    ok = video.update_overlay(overlay[0], primary[0], nullptr, nullptr, DDOVER_HIDE) == DD_OK && ok;
    ok = dd.destroy_surface(overlay[0]) == DD_OK && ok;
    ok = dd.destroy_surface(primary[0]) == DD_OK && ok;
    return ok;
}

// A port on the 656 connection captures the even fields of the chip's test source into a UYVY
// surface; a tenth of a second later the surface holds the latest field.
inline bool capture(drvhost::Context& ctx, plat::dx::Runtime& dd, sim::cordix::Chip& chip, bool& ok) {
    std::ostream& out = ctx.report;
    plat::dx::Video video(dd);
    video.get_info();
    DDVIDEOPORTDESC desc{};
    desc.dwSize = sizeof desc;
    // 16683 microseconds per field is about 59.94 fields a second. 240 lines is one field, not a
    // whole frame.
    desc.dwFieldWidth = 720, desc.dwFieldHeight = 240, desc.dwVBIWidth = 720, desc.dwMicrosecondsPerField = 16683;
    desc.VideoPortType.dwSize = sizeof desc.VideoPortType;
    desc.VideoPortType.guidTypeID = {0xFCA326A0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
    plat::dx::VideoPort* port = nullptr;
    std::vector<plat::dx::Surface*> surface;
    DDSURFACEDESC sd = plat::dx::describe(DDSCAPS_VIDEOPORT, 720, 240);
    sd.dwFlags |= DDSD_PIXELFORMAT;
    sd.ddpfPixelFormat.dwSize = sizeof sd.ddpfPixelFormat;
    sd.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    sd.ddpfPixelFormat.dwFourCC = MAKEFOURCC('U', 'Y', 'V', 'Y');
    // The port comes first; if it is refused, no surface is requested.
    if (video.create_video_port(desc, port) != DD_OK || dd.create_surfaces(sd, 1, surface) != DD_OK) {
        out << "capture: no video port\n";
        return false;
    }
    DDVIDEOPORTINFO info{};
    info.dwSize = sizeof info;
    // Dropping the odd fields leaves the even ones, so the surface holds lines of one parity only.
    info.dwVPFlags = DDVP_SKIPODDFIELDS;
    const HRESULT started = video.update_video_port(port, DDRAWI_VPORTSTART, info, surface);
    // About six field times, enough for several fields to arrive.
    sim::clock().advance(sim::kTicksPerSecond / 10);
    const uint64_t fields = chip.fields_captured(0);
    DWORD line = 0, signal = 0;
    // DD_OK is zero, so the combined value is DD_OK only if both calls succeeded. Unlike &&, the |
    // makes both calls. They come before the stop, while the port is still running.
    const HRESULT asked = video.video_port_line(port, line) | video.video_signal_status(port, signal);
    // Stopped before the surface is read, so no new field lands in it while the picture is
    // composed.
    ok = video.update_video_port(port, DDRAWI_VPORTSTOP, info, {}) == DD_OK && ok;
    const plat::dx::Surface& s = *surface[0];
    sim::RegisterWindow& vram = chip.video_memory();
    sim::scanout::Layers layers;
    // fpVidMem serves as an offset into the chip's video memory, and the captured surface stands
    // in as the primary layer. The picture thus comes straight from memory, whatever the display
    // shows.
    layers.primary = sim::scanout::Surface::contiguous({vram.data(), vram.size()}, s.global.fpVidMem,
                                                       static_cast<uint32_t>(s.global.lPitch), sim::scanout::Format::UYVY, 720, 240);
    const bool written = sim::scanout::write_png(ctx.out / "capture.png", sim::scanout::compose(layers));
    out << "capture: port 0 on the 656 connection, even fields into a UYVY 720x240 surface at " << hex(DWORD(s.global.fpVidMem))
        << ": " << (started == DD_OK ? "started" : hex(DWORD(started))) << ", " << fields << " fields captured, signal "
        << (signal == DDVPSQ_SIGNALOK ? "ok" : "none") << "; " << (written ? "capture.png" : "no picture written") << "\n";
    ok = ok && started == DD_OK && asked == DD_OK && fields > 0 && signal == DDVPSQ_SIGNALOK && written;
    // The port goes before the surface it was capturing into.
    ok = video.destroy_video_port(port) == DD_OK && ok;
    ok = dd.destroy_surface(surface[0]) == DD_OK && ok;
    return ok;
}

// A device at 1024x768x32 with DirectDraw, its video shown and taken down again.
inline int run(drvhost::Context& ctx, const drvhost::Module& module, HANDLE hDriver) {
    plat::nt::reset();
    plat::gdi::reset();
    plat::dx::reset();
    sim::cordix::Chip chip(sim::bus());
    sim::cordix::MiniportConfig config;
    // The options must be set before the miniport is constructed from them.
    config.video_port_hardware = true;
    config.indirect_bytes = 0x200000;  // the DMA pool holds a decoder's 1-MB lists
    sim::cordix::Miniport mp(sim::bus(), chip, config);
    drvhost::plug_miniport(hDriver, mp);
    std::ostream& out = ctx.report;
    plat::gdi::DisplayDriver driver;
    int status = 1;
    if (driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        plat::gdi::DisplayDevice device(driver, hDriver);
        if (device.enable_pdev(plat::gdi::make_mode(1024, 768, 32, 60)) && device.enable_surface()) {
            bool ok = true;
            {
                plat::dx::Runtime dd(device);
                ok = dd.get_info() && dd.enable();
                // Each step is skipped once `ok` is false, but control still reaches disable() and
                // the teardown below.
                ok = ok && show_overlay(ctx, dd, chip, ok);
                ok = ok && capture(ctx, dd, chip, ok);
                ok = ok && cordix_dxva::decode_clip(ctx, dd, chip, ok);
                dd.disable();
            }
            // Read after the runtime has gone, so errors from its teardown count too. Any runtime
            // error or chip fault fails the run, even if all calls returned DD_OK.
            for (const std::string& e : plat::dx::errors()) out << "  runtime: " << e << "\n";
            for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
            ok = ok && plat::dx::errors().empty() && chip.faults().empty();
            // Reverse of the enabling order.
            device.disable_surface();
            device.disable_pdev();
            status = ok ? 0 : 1;
        } else {
            out << "video: enable failed\n" << plat::nt::debug_output();
        }
    }
    // Reached on every path, including a failed enable, because the miniport plugged in above is a
    // local and ends with this function.
    plat::gdi::clear_miniport(hDriver);
    return status;
}

}  // namespace cordix_video
