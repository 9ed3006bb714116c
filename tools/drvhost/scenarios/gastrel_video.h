// gastrel's video, part of the gastrel scenario, through the module's entry points. The video library:
// the runtime makes the "M2R4" decode surface for a decoder process; the decoder locks it, writes intra
// macroblocks of two pictures into the command lists it is given and unlocks to have each list
// submitted and its frame shown on the overlay; the chip decodes the lists and the frame the display
// shows is written as library-<n>.png. DirectX VA: with "DXVA" set the shared clip (dxva_clip.h) is
// decoded through the driver's motion-compensation device into decoded-<n>.png.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "display.h"
#include "dxva_clip.h"
#include "plat/dx.h"
#include "plat/dx_video.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/gastrel/chip.h"
#include "sim/gastrel/miniport.h"
#include "sim/mocomp_packets.h"
#include "sim/scanout.h"

namespace gastrel_video {

// A 640 x 480 x 32 device on its own chip with DirectDraw enabled; `body` runs on it and answers
// whether all it did worked.
template <typename Body>
int on_device(drvhost::Context& ctx, const drvhost::Module& module, HANDLE driver, const sim::gastrel::MiniportConfig& config, Body body) {
    sim::gastrel::Chip chip(sim::bus());
    sim::gastrel::Miniport mp(sim::bus(), chip, config);
    drvhost::plug_miniport(driver, mp);
    bool ok = false;
    plat::gdi::DisplayDriver drv;
    if (drv.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        plat::gdi::DisplayDevice device(drv, driver);
        if (device.enable_pdev(plat::gdi::make_mode(640, 480, 32, 60)) && device.enable_surface()) {
            {
                plat::dx::Runtime dd(device);
                if (dd.get_info() && dd.enable()) ok = body(device, dd, chip);
            }
            device.disable_surface();
            device.disable_pdev();
        }
    }
    for (const std::string& f : chip.faults()) ctx.report << "  chip: " << f << "\n";
    plat::gdi::clear_miniport(driver);
    return ok && chip.faults().empty() ? 0 : 1;
}

inline int run_library(drvhost::Context& ctx, const drvhost::Module& module, HANDLE driver) {
    constexpr ULONG kW = 176, kH = 144, kPictures = 2;
    constexpr int kCols = int(kW) / 16, kRows = int(kH) / 16;
    sim::gastrel::MiniportConfig config;
    config.user_views = true;  // one address space: the decoder reaches what it is given
    std::ostream& out = ctx.report;
    return on_device(ctx, module, driver, config, [&](plat::gdi::DisplayDevice& device, plat::dx::Runtime& dd, sim::gastrel::Chip& chip) {
        bool ok = false;
        plat::dx::Video video(dd);
        std::vector<plat::dx::Surface*> made;
        ok = dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made) == DD_OK;
        plat::dx::Surface* primary = ok ? made[0] : nullptr;
        const ULONG host = plat::gdi::current_process(), decoder = plat::gdi::process_create();
        plat::gdi::process_enter(decoder);
        made.clear();
        const DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_OVERLAY, kW, kH),
                                                      plat::dx::fourcc_format(MAKEFOURCC('M', '2', 'R', '4')));
        ok = ok && dd.create_surfaces(d, 1, made) == DD_OK;
        plat::dx::Surface* s = ok ? made[0] : nullptr;
        const RECTL src{0, 0, LONG(kW), LONG(kH)}, dst{144, 96, 496, 384};
        ok = ok && video.update_overlay(s, primary, &src, &dst, DDOVER_SHOW) == DD_OK;
        out << "video: " << kW << "x" << kH << " M2R4 decode surface " << (ok ? "made, shown at 144,96 to 496,384" : "not made") << "\n";
        for (ULONG n = 0; ok && n < kPictures; ++n) {
            void* p = nullptr;
            ok = dd.lock(s, nullptr, 0, &p) == DD_OK;
            const ULONG* pointers = static_cast<const ULONG*>(p);
            const ULONG* info = ok ? reinterpret_cast<const ULONG*>(static_cast<ULONG_PTR>(pointers[0])) : nullptr;
            ULONG* request = ok ? reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pointers[1])) : nullptr;
            ok = ok && info[6] != 0;
            if (!ok) break;
            // Picture n into frame store n: the decoder's pitch, then each macroblock, the
            // second picture's shifted by a macroblock row.
            std::vector<uint32_t> words = {0x660, info[4] / 16};
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < kCols; ++x)
                    sim::model::intra_packet(words, info[27 + n], info[32 + n], info[37 + n], x, (y + int(n)) % kRows);
            ok = words.size() <= info[7];
            if (!ok) break;
            std::copy(words.begin(), words.end(), reinterpret_cast<uint32_t*>(static_cast<ULONG_PTR>(info[6])));
            request[1] = 0x3;  // submit the list, then show the frame it decodes
            request[3] = 0x40 | n;
            request[4] = n;
            request[5] = ULONG(words.size());
            ok = dd.unlock(s) == DD_OK;
            device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
            sim::clock().advance(sim::kTicksPerSecond / 30);
            const std::string name = "library-" + std::to_string(n) + ".png";
            const sim::scanout::Frame f = sim::scanout::compose(chip.scanout(uint32_t(primary->global.lPitch), sim::scanout::Format::XRGB32, 640, 480));
            const bool written = sim::scanout::write_png(ctx.out / name, f);
            out << "video: picture " << n << ", " << kCols * kRows << " intra macroblocks in a list of " << words.size()
                << " words, decoded into frame store " << n << ", " << (written ? name : "not written") << "\n";
            ok = ok && written;
        }
        out << "video: " << chip.macroblocks_decoded() << " macroblocks decoded\n";
        if (s) dd.destroy_surface(s);
        plat::gdi::process_enter(host);
        plat::gdi::process_destroy(decoder);
        if (primary) dd.destroy_surface(primary);
        return ok;
    });
}

inline int run_dxva(drvhost::Context& ctx, const drvhost::Module& module, HANDLE driver) {
    sim::gastrel::MiniportConfig config;
    config.indirect_bytes = 0x200000;  // room for the device's 1-MB lists
    std::vector<uint8_t> one = {'1', 0, 0, 0};  // "1" as the registry's wide text
    config.registry[u"DXVA"] = one;
    return on_device(ctx, module, driver, config, [&](plat::gdi::DisplayDevice&, plat::dx::Runtime& dd, sim::gastrel::Chip& chip) {
        bool ok = true;
        return dxva_clip::decode_clip(ctx, dd, chip, ok, {640, 480, {160, 112, 480, 368}}) && ok;
    });
}

}  // namespace gastrel_video
