// The surface callbacks as the runtime plays them: locks, blits and flips with their waits, the status
// questions, colour keys, and the vertical-blank and scan-line questions of the DirectDraw object.
#include "invoke.h"

namespace plat::dx {

namespace {
// Rounds up to whole bytes, so 15 bits take 2; a format without a bit count gives 0.
DWORD bytes_per_pixel(const DDPIXELFORMAT& pf) { return (pf.dwRGBBitCount + 7) / 8; }

// A callback counts as present only when its flag is set and its pointer is not null.
bool announced(DWORD flags, DWORD flag, const void* fn) { return (flags & flag) && fn; }

RECTL whole(const Surface& s) { return RECTL{0, 0, LONG(s.global.wWidth), LONG(s.global.wHeight)}; }

// Right and bottom are exclusive, and empty or inverted rectangles fail. On a 640 by 480 surface
// {0, 0, 640, 480} passes and {0, 0, 641, 480} does not.
bool inside(const RECTL& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(s.global.wWidth) &&
           r.bottom <= LONG(s.global.wHeight);
}
}  // namespace

// A surface in a heap is judged by that heap's flags, one without a heap by whether the runtime
// supplied its block. For those that are not local, fpVidMem is already the full address and
// nothing is added.
FLATPTR Runtime::address_of(const Surface& surface) const {
    // Surfaces in local video memory lie at their offsets in the process's view.
    const bool local = surface.heap >= 0 ? !(heaps_[size_t(surface.heap)].dwFlags & VIDMEM_ISNONLOCAL) : !surface.runtime_block;
    return (local ? process_view_ : 0) + surface.global.fpVidMem;
}

// Works out the address itself first, then offers the lock to the driver, which may put another
// address in its place. Each success must be paired with an unlock.
HRESULT Runtime::lock(Surface* surface, const RECTL* area, DWORD flags, void** address) {
    // Refused before the driver hears of it and before the lock is counted, so a bad rectangle
    // leaves no state behind.
    if (area && !inside(*area, *surface)) return DDERR_INVALIDRECT;
    DD_LOCKDATA data{};
    data.lpDD = &global_;
    data.lpDDSurface = &surface->local;
    data.bHasRect = area != nullptr;
    if (area) data.rArea = *area;
    data.dwFlags = flags;
    const LONG x = area ? area->left : 0, y = area ? area->top : 0;
    const FLATPTR base = address_of(*surface);
    data.fpProcess = process_view_;
    const DDPIXELFORMAT& pf = surface->global.ddpfSurface;
    if (const DWORD block = compressed_block_bytes(pf)) {
        // A rectangle of a compressed surface starts at the block holding its corner.
        const LONG row = (surface->local.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) ? LONG(block_row_bytes(pf, surface->global.wWidth))
                                                                               : surface->global.lPitch;
        // Integer division finds the 4 by 4 block: with 8-byte blocks the corner (9, 6) gives one
        // block row plus 2 * 8 bytes, the same as (8, 4). The row length is that of a row of
        // blocks, not of pixels.
        data.lpSurfData = reinterpret_cast<LPVOID>(base + y / 4 * row + x / 4 * LONG(block));
    } else {
        // With a pitch of 2560 and 32-bit pixels the corner (10, 2) lies 2 * 2560 + 10 * 4 = 5160
        // bytes past the base.
        data.lpSurfData = reinterpret_cast<LPVOID>(base + y * surface->global.lPitch + x * LONG(bytes_per_pixel(pf)));
    }
    if (announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_LOCK, reinterpret_cast<void*>(surface_callbacks_.Lock))) {
        constexpr HRESULT kUnhandled = HRESULT(0x8876FFFE);  // marks a lock the driver leaves to the runtime
        // Kept because the driver has the whole block to write in; if it leaves the lock
        // unhandled, the runtime's own address is put back.
        const LPVOID own = data.lpSurfData;
        HRESULT hr = invoke_waiting("Lock", surface_callbacks_.Lock, data, flags & DDLOCK_WAIT, kUnhandled);
        if (hr == kUnhandled) {
            hr = DD_OK;
            data.lpSurfData = own;
        }
        if (hr != DD_OK) return hr;
        if (!data.lpSurfData) report("Lock answered DD_OK without an address");
    }
    // Counted only after every refusal has returned, so a failed lock needs no unlock.
    ++surface->locks;
    *address = data.lpSurfData;
    return DD_OK;
}

HRESULT Runtime::unlock(Surface* surface) {
    if (surface->locks == 0) return DDERR_NOTLOCKED;  // the runtime's own refusal: the driver never sees it
    // The count drops before the driver is called and stays down even if the driver answers with
    // an error.
    --surface->locks;
    if (!announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_UNLOCK, reinterpret_cast<void*>(surface_callbacks_.Unlock)))
        return DD_OK;
    DD_UNLOCKDATA data{};
    data.lpDD = &global_;
    data.lpDDSurface = &surface->local;
    // A driver that does not handle the unlock leaves nothing to do, which counts as success.
    return invoke("Unlock", surface_callbacks_.Unlock, data) == DDHAL_DRIVER_HANDLED ? data.ddRVal : DD_OK;
}

// Hands a block the caller has already filled straight to the driver, setting only lpDD. Nothing
// is emulated here: a missing callback or an unhandled blit comes back as DDERR_UNSUPPORTED.
HRESULT Runtime::blt(DD_BLTDATA& data) {
    if (!announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_BLT, reinterpret_cast<void*>(surface_callbacks_.Blt)))
        return DDERR_UNSUPPORTED;
    data.lpDD = &global_;
    return invoke_waiting("Blt", surface_callbacks_.Blt, data, data.dwFlags & DDBLT_WAIT, DDERR_UNSUPPORTED);
}

// Checks the rectangles and fills the block for both the driver's path and the emulated one. It
// expects a zeroed block, since without a source the source fields are not written. The flags may
// change on the way, so callers must go on with data.dwFlags, not with what they passed.
HRESULT Runtime::prepare_blt(DD_BLTDATA& data, Surface* dest, const RECTL* dest_rect, Surface* src, const RECTL* src_rect,
                             DWORD flags, const DDBLTFX* fx) {
    data.lpDDDestSurface = &dest->local;
    data.rDest = dest_rect ? *dest_rect : whole(*dest);
    if (!inside(data.rDest, *dest)) return DDERR_INVALIDRECT;
    if (src) {
        data.lpDDSrcSurface = &src->local;
        data.rSrc = src_rect ? *src_rect : whole(*src);
        if (!inside(data.rSrc, *src)) return DDERR_INVALIDRECT;
    }
    // These operations take their colour, depth, raster operation or effect from fx, so they
    // cannot go without it.
    if ((flags & (DDBLT_COLORFILL | DDBLT_ROP | DDBLT_DEPTHFILL | DDBLT_DDFX)) && !fx) return DDERR_INVALIDPARAMS;
    if (fx) data.bltFX = *fx;
    // Set after the copy, so the driver sees the right size whatever the caller's fx held, or when
    // there was no fx.
    data.bltFX.dwSize = sizeof data.bltFX;
    if (flags & DDBLT_KEYSRC) {
        // The surface must own a source key already, which set_color_key records with this flag.
        if (!src || !(src->local.dwFlags & DDRAWISURF_HASCKEYSRCBLT)) return DDERR_INVALIDPARAMS;
        // The surface's key moves into bltFX and the flag turns into its override form, so that
        // driver and emulate_blt find the key in one place. It replaces a source key the caller
        // put in fx.
        flags = (flags & ~DWORD(DDBLT_KEYSRC)) | DDBLT_KEYSRCOVERRIDE;
        data.bltFX.ddckSrcColorkey = src->local.ddckCKSrcBlt;
    }
    if (flags & DDBLT_KEYDEST) {
        // The same exchange for the destination key, which belongs to the destination surface.
        if (!(dest->local.dwFlags & DDRAWISURF_HASCKEYDESTBLT)) return DDERR_INVALIDPARAMS;
        flags = (flags & ~DWORD(DDBLT_KEYDEST)) | DDBLT_KEYDESTOVERRIDE;
        data.bltFX.ddckDestColorkey = dest->local.ddckCKDestBlt;
    }
    data.dwFlags = flags;
    data.IsClipped = FALSE;
    // Nothing is clipped here, so the original rectangles equal the ones to blit.
    data.rOrigDest = data.rDest;
    data.rOrigSrc = data.rSrc;
    data.lpDD = &global_;
    return DD_OK;
}

// Goes to the runtime's own blitter whatever the driver offers, after the same checks as an
// ordinary blit.
HRESULT Runtime::emulate(Surface* dest, const RECTL* dest_rect, Surface* src, const RECTL* src_rect, DWORD flags,
                         const DDBLTFX* fx) {
    DD_BLTDATA data{};
    if (const HRESULT hr = prepare_blt(data, dest, dest_rect, src, src_rect, flags, fx); hr != DD_OK) return hr;
    return emulate_blt(data, dest, src);
}

HRESULT Runtime::blt(Surface* dest, const RECTL* dest_rect, Surface* src, const RECTL* src_rect, DWORD flags,
                     const DDBLTFX* fx) {
    DD_BLTDATA data{};
    if (const HRESULT hr = prepare_blt(data, dest, dest_rect, src, src_rect, flags, fx); hr != DD_OK) return hr;
    flags = data.dwFlags;
    // emulate_only_ wins over emulate_blts_: with it set the driver is not asked at all. With both
    // off, an unhandled blit is an error instead of being emulated.
    if (emulate_only_) return emulate_blt(data, dest, src);
    if (!emulate_blts_) return blt(data);
    // A blit the driver leaves unhandled, or has no callback for, the runtime does itself.
    if (!announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_BLT, reinterpret_cast<void*>(surface_callbacks_.Blt)))
        return emulate_blt(data, dest, src);
    constexpr HRESULT kUnhandled = HRESULT(0x8876FFFF);  // no driver answers this; it marks NOTHANDLED
    // The driver may write into the block it is handed, so the fallback works from a copy made
    // before the call.
    const DD_BLTDATA request = data;
    const HRESULT hr = invoke_waiting("Blt", surface_callbacks_.Blt, data, flags & DDBLT_WAIT, kUnhandled);
    // Only an unhandled blit falls back; an error the driver answers goes to the caller as it is.
    return hr == kUnhandled ? emulate_blt(request, dest, src) : hr;
}

// The missing callback is tested first, so a driver without Flip gives DDERR_NOFLIPHW even for
// surfaces of different chains. Two surfaces without a chain are refused, although their null
// chains would compare equal.
HRESULT Runtime::flip(Surface* current, Surface* target, DWORD flags) {
    if (!announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_FLIP, reinterpret_cast<void*>(surface_callbacks_.Flip)))
        return DDERR_NOFLIPHW;
    // A flip trades the surfaces' memory: only the surfaces of one chain, laid out alike, trade it.
    if (!current->chain || current->chain != target->chain) return DDERR_NOTFLIPPABLE;
    return flip_any_pair(current, target, flags);
}

// Flips without asking about chains; a caller that comes here directly answers for the two
// surfaces being alike in layout.
HRESULT Runtime::flip_any_pair(Surface* current, Surface* target, DWORD flags) {
    if (!announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_FLIP, reinterpret_cast<void*>(surface_callbacks_.Flip)))
        return DDERR_NOFLIPHW;
    DD_FLIPDATA data{};
    data.lpDD = &global_;
    data.lpSurfCurr = &current->local;
    data.lpSurfTarg = &target->local;
    data.dwFlags = flags;
    const HRESULT hr = invoke_waiting("Flip", surface_callbacks_.Flip, data, flags & DDFLIP_WAIT, DDERR_NOFLIPHW);
    // The Surface objects keep their identity and only the memory behind them moves. If current
    // lay at offset 0 and target at 0x100000, a later lock of current reaches 0x100000. After a
    // failed flip both stay as they were.
    if (hr == DD_OK) {
        // The memory and the driver's word for it change places together.
        std::swap(current->global.fpVidMem, target->global.fpVidMem);
        std::swap(current->global.dwReserved1, target->global.dwReserved1);
    }
    return hr;
}

HRESULT Runtime::get_blt_status(Surface* surface, DWORD flags) {
    if (!announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_GETBLTSTATUS,
                   reinterpret_cast<void*>(surface_callbacks_.GetBltStatus)))
        return DD_OK;  // without the callback every blit counts as done
    DD_GETBLTSTATUSDATA data{};
    data.lpDD = &global_;
    data.lpDDSurface = &surface->local;
    data.dwFlags = flags;
    // An unhandled question counts as done, like a missing callback, so a caller polling for the
    // end does not wait forever.
    return invoke("GetBltStatus", surface_callbacks_.GetBltStatus, data) == DDHAL_DRIVER_HANDLED ? data.ddRVal : DD_OK;
}

HRESULT Runtime::get_flip_status(Surface* surface, DWORD flags) {
    if (!announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_GETFLIPSTATUS,
                   reinterpret_cast<void*>(surface_callbacks_.GetFlipStatus)))
        return DD_OK;
    DD_GETFLIPSTATUSDATA data{};
    data.lpDD = &global_;
    data.lpDDSurface = &surface->local;
    data.dwFlags = flags;
    return invoke("GetFlipStatus", surface_callbacks_.GetFlipStatus, data) == DDHAL_DRIVER_HANDLED ? data.ddRVal
                                                                                                   : DD_OK;
}

// Several selectors may be given at once, and each selected kind receives the same key. Kinds that
// are not selected keep their keys and flags.
HRESULT Runtime::set_color_key(Surface* surface, DWORD flags, const DDCOLORKEY& key) {
    // Blit keys are read back from the surface by prepare_blt, so they hold even when the driver
    // takes no part. An overlay key has no such use here and is refused unless the driver handles
    // it.
    const bool overlay = flags & (DDCKEY_SRCOVERLAY | DDCKEY_DESTOVERLAY);
    struct Kind {
        DWORD selector, flag;
        DDCOLORKEY DD_SURFACE_LOCAL::*key;
    };
    static constexpr Kind kKinds[] = {
        {DDCKEY_SRCBLT, DDRAWISURF_HASCKEYSRCBLT, &DD_SURFACE_LOCAL::ddckCKSrcBlt},
        {DDCKEY_DESTBLT, DDRAWISURF_HASCKEYDESTBLT, &DD_SURFACE_LOCAL::ddckCKDestBlt},
        {DDCKEY_SRCOVERLAY, DDRAWISURF_HASCKEYSRCOVERLAY, &DD_SURFACE_LOCAL::ddckCKSrcOverlay},
        {DDCKEY_DESTOVERLAY, DDRAWISURF_HASCKEYDESTOVERLAY, &DD_SURFACE_LOCAL::ddckCKDestOverlay},
    };
    // The key and its flag are the surface's state when the driver is told: a driver reading the
    // flag sees the key it is given. A refusal puts the old state back.
    const DD_SURFACE_LOCAL kept = surface->local;
    for (const Kind& k : kKinds)
        if (flags & k.selector) {
            surface->local.*k.key = key;
            surface->local.dwFlags |= k.flag;
        }
    // Undoes only the selected kinds. The flag is first cleared and then taken from the saved
    // state, so a key that existed before comes back with its flag and one that did not ends with
    // the flag clear; other bits of dwFlags are left alone.
    auto refuse = [&](HRESULT hr) {
        for (const Kind& k : kKinds)
            if (flags & k.selector) {
                surface->local.*k.key = kept.*k.key;
                surface->local.dwFlags = (surface->local.dwFlags & ~k.flag) | (kept.dwFlags & k.flag);
            }
        return hr;
    };
    if (announced(surface_callbacks_.dwFlags, DDHAL_SURFCB32_SETCOLORKEY,
                  reinterpret_cast<void*>(surface_callbacks_.SetColorKey))) {
        DD_SETCOLORKEYDATA data{};
        data.lpDD = &global_;
        data.lpDDSurface = &surface->local;
        data.dwFlags = flags;
        data.ckNew = key;
        // Starts as an error, so a driver that claims to have handled the call without writing a
        // result is taken to have refused.
        data.ddRVal = DDERR_GENERIC;
        if (invoke("SetColorKey", surface_callbacks_.SetColorKey, data) == DDHAL_DRIVER_HANDLED) {
            if (data.ddRVal != DD_OK) return refuse(data.ddRVal);
        } else if (overlay) {
            return refuse(DDERR_NOCOLORKEYHW);
        }
    } else if (overlay) {
        return refuse(DDERR_NOCOLORKEYHW);
    }
    return DD_OK;
}

// in_blank may be null. It is written whenever the driver handles the call, even with an error in
// ddRVal, and left untouched on DDERR_UNSUPPORTED.
HRESULT Runtime::wait_for_vertical_blank(DWORD flags, bool* in_blank) {
    if (!announced(callbacks_.dwFlags, DDHAL_CB32_WAITFORVERTICALBLANK,
                   reinterpret_cast<void*>(callbacks_.WaitForVerticalBlank)))
        return DDERR_UNSUPPORTED;
    DD_WAITFORVERTICALBLANKDATA data{};
    data.lpDD = &global_;
    data.dwFlags = flags;
    data.ddRVal = DDERR_GENERIC;
    if (invoke("WaitForVerticalBlank", callbacks_.WaitForVerticalBlank, data) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    if (in_blank) *in_blank = data.bIsInVB != 0;
    return data.ddRVal;
}

HRESULT Runtime::get_scan_line(DWORD* line) {
    if (!announced(callbacks_.dwFlags, DDHAL_CB32_GETSCANLINE, reinterpret_cast<void*>(callbacks_.GetScanLine)))
        return DDERR_UNSUPPORTED;
    DD_GETSCANLINEDATA data{};
    data.lpDD = &global_;
    data.ddRVal = DDERR_GENERIC;
    if (invoke("GetScanLine", callbacks_.GetScanLine, data) != DDHAL_DRIVER_HANDLED) return DDERR_UNSUPPORTED;
    // The line is stored only on DD_OK; otherwise the caller's variable keeps its old value. The
    // pointer itself is not tested.
    if (data.ddRVal == DD_OK) *line = data.dwScanLine;
    return data.ddRVal;
}

}  // namespace plat::dx
