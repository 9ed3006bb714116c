/*
 * Puts overlay, colour and flip requests to the driver and remembers what the overlay shows. The
 * overlay calls refuse bad arguments first, then fill a request, send it through video::answer and
 * record the new state only on DD_OK. overlay_, visible_ and overlay_dst_ carry that state between
 * calls: update_overlay sets it, set_overlay_position needs a visible overlay and moves its
 * rectangle, and lock uses it to notice a surface that is still on screen.
 */
#include <algorithm>
#include <cstdint>

#include "plat/dx_video.h"
#include "video_call.h"

namespace plat::dx {

namespace {

// Edges on the right and bottom are exclusive, so right may equal the width. The sign and order
// tests come first, which makes right and bottom positive before they are cast to unsigned. Empty
// rectangles fail.
bool inside(const RECTL& r, const DD_SURFACE_GLOBAL& g) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && DWORD(r.right) <= g.wWidth &&
           DWORD(r.bottom) <= g.wHeight;
}

RECTL whole(const DD_SURFACE_GLOBAL& g) { return {0, 0, LONG(g.wWidth), LONG(g.wHeight)}; }

}  // namespace

HRESULT Video::update_overlay(Surface* overlay, Surface* dest, const RECTL* src, const RECTL* dst, DWORD flags,
                              const DDOVERLAYFX* fx) {
    const DD_SURFACECALLBACKS& scb = rt_.surface_callbacks();
    // A callback counts as offered when its flag is announced and its pointer is set; either alone
    // is not enough.
    if (!(scb.dwFlags & DDHAL_SURFCB32_UPDATEOVERLAY) || !scb.UpdateOverlay) return DDERR_NOOVERLAYHW;
    // What the platform's runtime refuses before the driver sees it.
    if (!overlay || !(overlay->local.ddsCaps.dwCaps & DDSCAPS_OVERLAY)) return DDERR_NOTAOVERLAYSURFACE;
    if ((flags & DDOVER_SHOW) && (flags & DDOVER_HIDE)) return DDERR_INVALIDPARAMS;
    if ((flags & DDOVER_SHOW) && !dest) return DDERR_NOOVERLAYDEST;
    if ((flags & DDOVER_DDFX) && !fx) return DDERR_INVALIDPARAMS;
    const RECTL rsrc = src ? *src : whole(overlay->global);
    if (!inside(rsrc, overlay->global)) return DDERR_INVALIDRECT;
    // Without a rectangle or a destination surface this stays empty. That is refused only when
    // showing, so a hide needs neither.
    const RECTL rdst = dst ? *dst : dest ? whole(dest->global) : RECTL{};
    if ((flags & DDOVER_SHOW) && (rdst.right <= rdst.left || rdst.bottom <= rdst.top)) return DDERR_INVALIDRECT;
    // A key flag needs a key already set on its surface: the destination for KEYDEST, the overlay
    // itself for KEYSRC.
    if ((flags & DDOVER_KEYDEST) && !(dest && (dest->local.dwFlags & DDRAWISURF_HASCKEYDESTOVERLAY)))
        return DDERR_NOCOLORKEY;
    if ((flags & DDOVER_KEYSRC) && !(overlay->local.dwFlags & DDRAWISURF_HASCKEYSRCOVERLAY)) return DDERR_NOCOLORKEY;

    DD_UPDATEOVERLAYDATA data{};
    data.lpDD = rt_.directdraw();
    data.lpDDDestSurface = dest ? &dest->local : nullptr;
    data.rDest = rdst;
    data.lpDDSrcSurface = &overlay->local;
    data.rSrc = rsrc;
    data.dwFlags = flags;
    if (fx) data.overlayFX = *fx;
    // Set after the copy, so a wrong size in the caller's structure does not reach the driver.
    data.overlayFX.dwSize = sizeof(DDOVERLAYFX);
    // Starts as a failure, so a driver that handles the call but forgets to write its result is
    // not taken for a success.
    data.ddRVal = DDERR_GENERIC;
    const HRESULT hr = video::answer("UpdateOverlay", scb.UpdateOverlay, data, DDERR_NOOVERLAYHW);
    if (hr != DD_OK) return hr;
    overlay->local.rcOverlaySrc = rsrc;
    overlay->more.dwOverlayFlags = flags;
    if (flags & DDOVER_SHOW) {
        overlay_ = overlay;
        visible_ = true;
        overlay_dst_ = rdst;
    } else if (flags & DDOVER_HIDE) {
        visible_ = false;
    } else if (overlay == overlay_) {
        // With neither show nor hide, only the overlay already tracked moves its rectangle;
        // whether it is visible stays as it was.
        overlay_dst_ = rdst;
    }
    return DD_OK;
}

HRESULT Video::set_overlay_position(Surface* overlay, Surface* dest, LONG x, LONG y) {
    const DD_SURFACECALLBACKS& scb = rt_.surface_callbacks();
    if (!(scb.dwFlags & DDHAL_SURFCB32_SETOVERLAYPOSITION) || !scb.SetOverlayPosition) return DDERR_NOOVERLAYHW;
    if (!overlay || !(overlay->local.ddsCaps.dwCaps & DDSCAPS_OVERLAY)) return DDERR_NOTAOVERLAYSURFACE;
    if (!visible_ || overlay != overlay_) return DDERR_OVERLAYNOTVISIBLE;
    DD_SETOVERLAYPOSITIONDATA data{};
    data.lpDD = rt_.directdraw();
    data.lpDDSrcSurface = &overlay->local;
    data.lpDDDestSurface = dest ? &dest->local : nullptr;
    data.lXPos = x;
    data.lYPos = y;
    data.ddRVal = DDERR_GENERIC;
    const HRESULT hr = video::answer("SetOverlayPosition", scb.SetOverlayPosition, data, DDERR_NOOVERLAYHW);
    if (hr == DD_OK) {
        // Any position is the application's to give: the far edges saturate rather than wrap.
        auto far = [](LONG from, LONG by) {
            return LONG(std::clamp<int64_t>(int64_t(from) + by, INT32_MIN, INT32_MAX));
        };
        // The size comes from the old rectangle, so it must be read before the assignment below.
        // At x = 100 a width of 320 puts the right edge at 420; at x = 2147483600 it stops at
        // 2147483647.
        const LONG w = overlay_dst_.right - overlay_dst_.left, h = overlay_dst_.bottom - overlay_dst_.top;
        overlay_dst_ = {x, y, far(x, w), far(y, h)};
    }
    return hr;
}

HRESULT Video::color_control(Surface* surface, DWORD flags, DDCOLORCONTROL& control) {
    if (!(color_.dwFlags & DDHAL_COLOR_COLORCONTROL) || !color_.ColorControl) return DDERR_UNSUPPORTED;
    Guarded<DDCOLORCONTROL> block(control);
    block.get()->dwSize = sizeof(DDCOLORCONTROL);
    DD_COLORCONTROLDATA data{};
    data.lpDD = rt_.directdraw();
    data.lpDDSurface = surface ? &surface->local : nullptr;
    data.lpColorData = block.get();
    data.dwFlags = flags;
    data.ddRVal = DDERR_GENERIC;
    const HRESULT hr = video::answer("ColorControl", color_.ColorControl, data);
    block.check("ColorControl colour data");
    // Copied back whatever the result, so the caller's structure changes on a failed call too if
    // the driver wrote to the block.
    control = *block.get();
    if (hr == DD_OK && (flags & DDRAWI_GETCOLOR)) {
        // What a GET answers must lie in the ranges the interface gives each control.
        struct Range {
            DWORD flag;
            LONG value, low, high;
            const char* name;
        } ranges[] = {{DDCOLOR_BRIGHTNESS, control.lBrightness, 0, 10000, "brightness"},
                      {DDCOLOR_CONTRAST, control.lContrast, 0, 20000, "contrast"},
                      {DDCOLOR_HUE, control.lHue, -180, 180, "hue"},
                      {DDCOLOR_SATURATION, control.lSaturation, 0, 20000, "saturation"},
                      {DDCOLOR_SHARPNESS, control.lSharpness, 0, 10, "sharpness"},
                      {DDCOLOR_GAMMA, control.lGamma, 1, 500, "gamma"},
                      {DDCOLOR_COLORENABLE, control.lColorEnable, 0, 1, "colour enable"}};
        // Only the controls the answer flags are tested. A hue of 200 is reported as outside
        // -180..180, but the call's result stays as the driver gave it.
        for (const Range& r : ranges)
            if ((control.dwFlags & r.flag) && (r.value < r.low || r.value > r.high))
                report(std::string("ColorControl answers ") + r.name + " " + std::to_string(r.value) +
                       ", outside " + std::to_string(r.low) + ".." + std::to_string(r.high));
    }
    return hr;
}

HRESULT Video::flip(Surface* current, Surface* target, DWORD flags) {
    if (!current || !target || !(current->local.ddsCaps.dwCaps & DDSCAPS_OVERLAY) ||
        !(target->local.ddsCaps.dwCaps & DDSCAPS_OVERLAY))
        return DDERR_NOTAOVERLAYSURFACE;
    // The runtime swaps the memory behind the two, so `current` stays the front the overlay shows.
    return rt_.flip(current, target, flags);
}

HRESULT Video::lock(Surface* surface, const RECTL* area, DWORD flags, void** address) {
    const HRESULT hr = rt_.lock(surface, area, flags, address);
    if (hr == DD_OK && visible_ && overlay_ && shown_) {
        // Memory on screen that is the locked surface's but no longer the overlay's means a flip
        // has swapped the two and not yet taken effect. Locking the overlay's own current memory
        // is not reported.
        const FLATPTR on_screen = shown_();
        if (surface->global.fpVidMem == on_screen && on_screen != overlay_->global.fpVidMem)
            report("Lock let a surface be locked while the overlay still shows it after a flip away from it");
    }
    return hr;
}

}  // namespace plat::dx
