/*
 * Plays a DirectDraw display driver whose behaviour the tests script. EnableDriver publishes two
 * entry points: GetDirectDrawInfo describes the chip and its two heaps, and EnableDirectDraw hands
 * out the callbacks. The callbacks consult g_options when called, so a test can change the
 * behaviour between calls, and many of them leave what they saw in g_counters. Video memory is a
 * static array, and the display's timing is computed from the simulated clock in plat::nt, so
 * waiting moves that clock instead of sleeping.
 */
#include "dd_driver.h"
#include "fake_display.h"
#include "d3d_driver.h"

#include <algorithm>
#include <cstring>

#include "plat/nt.h"

namespace ddfixture {
namespace {

Options g_options;
Counters g_counters;
// Both heaps lie in this one array, the local one first and the non-local one directly behind it.
alignas(64) BYTE g_vram[kLocalHeapBytes + kNonLocalHeapBytes];
// Points into the list the caller passed to GetDirectDrawInfo, and so is valid only while the
// caller keeps that list. It is null before the first such call.
VIDEOMEMORY* g_heap_list;
// Addresses from heap 0 that FreeDriverMemory may give back; one from the other heap must not be
// put here.
std::vector<FLATPTR> g_held;

// Gives back all held blocks at once. With two held, the first call frees both and answers DD_OK;
// the next finds none and answers DDERR_OUTOFMEMORY, which ends a caller's retries.
DWORD APIENTRY FreeDriverMemory(DD_FREEDRIVERMEMORYDATA* data) {
    ++g_counters.frees;
    // Decided before the list is emptied below.
    data->ddRVal = g_held.empty() ? DDERR_OUTOFMEMORY : DD_OK;
    for (FLATPTR at : g_held) VidMemFree(static_cast<LPVMEMHEAP>(g_heap_list[0].lpHeap), at);
    g_held.clear();
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetDriverInfo(DD_GETDRIVERINFODATA* data) {
    // Direct3D's questions go first; driver_info returns false for a GUID that is not its own, and
    // the search goes on.
    if (g_options.direct3d && d3dfixture::driver_info(data)) return DDHAL_DRIVER_HANDLED;
    if (g_options.free_driver_memory && IsEqualGUID(data->guidInfo, GUID_NTCallbacks)) {
        DD_NTCALLBACKS nt{sizeof nt, DDHAL_NTCB32_FREEDRIVERMEMORY, FreeDriverMemory, nullptr, nullptr};
        std::memcpy(data->lpvData, &nt, std::min<DWORD>(data->dwExpectedSize, sizeof nt));
        data->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    // For an unknown GUID ddRVal is not touched, so the caller's own preset value remains the
    // answer.
    if (!IsEqualGUID(data->guidInfo, GUID_MiscellaneousCallbacks)) return DDHAL_DRIVER_HANDLED;
    DD_MISCELLANEOUSCALLBACKS misc{sizeof misc, DDHAL_MISCCB32_GETAVAILDRIVERMEMORY, nullptr};
    // Normally the copy is cut to the size the caller expects. The option copies the whole
    // structure regardless, to plant an overrun.
    const DWORD n = g_options.overrun_driver_info ? DWORD(sizeof misc) : std::min<DWORD>(data->dwExpectedSize, sizeof misc);
    std::memcpy(data->lpvData, &misc, n);
    data->dwActualSize = sizeof misc;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

BOOL APIENTRY GetDirectDrawInfo(DHPDEV, DD_HALINFO* info, DWORD* heaps, VIDEOMEMORY* list, DWORD* codes, DWORD* fourcc) {
    fakedisplay::describe_display(info);
    info->GetDriverInfo = GetDriverInfo;
    // Assigned, not added, so it replaces earlier flags. fill_halinfo has to come later for its
    // changes to survive.
    info->dwFlags = DDHALINFO_GETDRIVERINFOSET;
    // Plants a write of one DWORD directly behind the caller's structure.
    if (g_options.overrun_halinfo) reinterpret_cast<DWORD*>(info + 1)[0] = 0xBAD;
    if (g_options.direct3d) d3dfixture::fill_halinfo(info);
    *heaps = 2;
    *codes = g_options.second_pass_more_codes && fourcc ? 3 : 2;
    // Either list may be null when only the counts are wanted. A heap's end is its last byte,
    // hence the minus one: the non-local heap begins on the next byte.
    if (list) {
        const auto base = reinterpret_cast<FLATPTR>(g_vram);
        list[0] = {VIDMEM_ISLINEAR, base, {base + kLocalHeapBytes - 1}, {0}, {0}, {nullptr}};
        list[1] = {VIDMEM_ISLINEAR | VIDMEM_ISNONLOCAL, base + kLocalHeapBytes,
                   {base + kLocalHeapBytes + kNonLocalHeapBytes - 1}, {0}, {0}, {nullptr}};
        g_heap_list = list;
        // Blocks held from the earlier heaps mean nothing in the new ones.
        g_held.clear();
    }
    if (fourcc) {
        fourcc[0] = MAKEFOURCC('Y', 'U', 'Y', '2');
        fourcc[1] = MAKEFOURCC('U', 'Y', 'V', 'Y');
    }
    return TRUE;
}

DWORD APIENTRY CreateSurface(DD_CREATESURFACEDATA* data) {
    // Reset on each call, so these two describe the latest request only, including one that is
    // refused or left to the runtime.
    g_counters.mip_counts_seen.clear();
    g_counters.links_seen = 0;
    for (DWORD i = 0; i < data->dwSCnt; ++i) {
        const DD_SURFACE_LOCAL* s = data->lplpSList[i];
        g_counters.mip_counts_seen.push_back(s->lpSurfMore ? s->lpSurfMore->dwMipMapCount : 0);
        const DD_SURFACE_LOCAL* next = i + 1 < data->dwSCnt ? data->lplpSList[i + 1] : nullptr;
        // Counts a link only when both neighbours point at each other; an intact chain of three
        // surfaces gives 2.
        if (next && s->lpAttachList && s->lpAttachList->lpAttached == next && next->lpAttachListFrom &&
            next->lpAttachListFrom->lpAttached == s)
            ++g_counters.links_seen;
    }
    switch (g_options.create) {
    case Create::Runtime:
        return DDHAL_DRIVER_NOTHANDLED;
    case Create::Refuse:
        data->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        return DDHAL_DRIVER_HANDLED;
    default:
        break;
    }
    for (DWORD i = 0; i < data->dwSCnt; ++i) {
        DD_SURFACE_GLOBAL* g = data->lplpSList[i]->lpGbl;
        if (g_options.create == Create::BlockSize) {
            // Asks the runtime to find a block of this size: 32 by 16 pixels at four bytes each
            // means 128 bytes by 16 rows.
            g->fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
            g->dwBlockSizeX = g->wWidth * 4;
            g->dwBlockSizeY = g->wHeight;
            g->lPitch = LONG(g->wWidth * 4);
        } else if (g_options.create == Create::UserMem) {
            g->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
            // A fixed size, enough for 8 by 8 pixels of four bytes.
            g->dwUserMemSize = 256;
        } else {
            // Each surface placed this way gets the same address, so their pixels share memory.
            g->fpVidMem = reinterpret_cast<FLATPTR>(g_vram);
            g->lPitch = g_options.short_pitch ? 16 : LONG(g->wWidth * 4);
        }
    }
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY CanCreateSurface(DD_CANCREATESURFACEDATA* data) {
    data->ddRVal = data->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_OVERLAY ? DDERR_NOOVERLAYHW : DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY MapMemory(DD_MAPMEMORYDATA* data) {
    ++g_counters.maps;
    // Nothing is really mapped; the address is a fixed token that must not be read through.
    data->fpProcess = data->bMap ? 0x40000000 : 0;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroySurface(DD_DESTROYSURFACEDATA* data) {
    ++g_counters.destroyed;
    data->ddRVal = DD_OK;
    // Leaves the freeing of the memory to the runtime.
    return DDHAL_DRIVER_NOTHANDLED;
}

// Counts down the refusals still owed. With busy at 2, two calls answer DDERR_WASSTILLDRAWING and
// the third goes ahead. Flip, Lock and Blt draw on the same count; GetBltStatus only looks at it.
bool busy(HRESULT* result) {
    if (!g_options.busy) return false;
    --g_options.busy;
    *result = DDERR_WASSTILLDRAWING;
    return true;
}

uint64_t now_us() { return plat::nt::now_100ns() / 10; }
DWORD scan_line() { return DWORD(now_us() / kLineUs % kLines); }

DWORD APIENTRY Flip(DD_FLIPDATA* data) {
    if (busy(&data->ddRVal)) return DDHAL_DRIVER_HANDLED;
    ++g_counters.flips;
    g_counters.flip_at_us = now_us();
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Lock(DD_LOCKDATA* data) {
    if (busy(&data->ddRVal)) return DDHAL_DRIVER_HANDLED;
    ++g_counters.locks;
    if (!g_options.lock_without_address) return DDHAL_DRIVER_NOTHANDLED;  // the runtime's address is right
    data->lpSurfData = nullptr;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Unlock(DD_UNLOCKDATA* data) {
    ++g_counters.unlocks;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Blt(DD_BLTDATA* data) {
    // Tested before busy, so a declined blit uses up none of the refusals.
    if (g_options.decline_blt) return DDHAL_DRIVER_NOTHANDLED;
    if (busy(&data->ddRVal)) return DDHAL_DRIVER_HANDLED;
    ++g_counters.blts;
    // A copy of the structure only; pointers inside it still lead to the caller's objects.
    g_counters.last_blt = *data;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetBltStatus(DD_GETBLTSTATUSDATA* data) {
    data->ddRVal = g_options.busy ? DDERR_WASSTILLDRAWING : DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetFlipStatus(DD_GETFLIPSTATUSDATA* data) {
    // A flip stays pending for one whole frame of simulated time. Before the first flip there is
    // nothing to wait for, which the count below covers.
    const bool done = now_us() >= g_counters.flip_at_us + kLines * kLineUs;
    data->ddRVal = done || !g_counters.flips ? DD_OK : DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

// Blit keys are the runtime's business; this chip has no overlay keys.
DWORD APIENTRY SetColorKey(DD_SETCOLORKEYDATA* data) {
    ++g_counters.color_keys;
    // Copied before the overlay test, so refused keys are recorded too.
    g_counters.key_seen = *data->lpDDSurface;
    if (data->dwFlags & (DDCKEY_SRCOVERLAY | DDCKEY_DESTOVERLAY)) {
        data->ddRVal = DDERR_NOCOLORKEYHW;
        return DDHAL_DRIVER_HANDLED;
    }
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY WaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* data) {
    const DWORD line = scan_line();
    data->ddRVal = DD_OK;
    switch (data->dwFlags) {
    case DDWAITVB_I_TESTVB:
        data->bIsInVB = line >= kShownLines;
        break;
    case DDWAITVB_BLOCKBEGIN:
        plat::nt::advance_us(uint64_t((kShownLines + kLines - line) % kLines) * kLineUs);
        break;
    case DDWAITVB_BLOCKEND:
        if (line >= kShownLines) plat::nt::advance_us(uint64_t(kLines - line) * kLineUs);
        break;
    default:
        data->ddRVal = DDERR_INVALIDPARAMS;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetScanLine(DD_GETSCANLINEDATA* data) {
    const DWORD line = scan_line();
    if (line >= kShownLines) {
        // dwScanLine is left as it was, since no shown line is being drawn.
        data->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
    } else {
        data->dwScanLine = line;
        data->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

BOOL APIENTRY EnableDirectDraw(DHPDEV, DD_CALLBACKS* cb, DD_SURFACECALLBACKS* scb, DD_PALETTECALLBACKS*) {
    cb->dwFlags = DDHAL_CB32_CREATESURFACE | DDHAL_CB32_CANCREATESURFACE | DDHAL_CB32_MAPMEMORY |
                  DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_GETSCANLINE;
    cb->CreateSurface = CreateSurface;
    cb->CanCreateSurface = CanCreateSurface;
    cb->MapMemory = MapMemory;
    cb->WaitForVerticalBlank = WaitForVerticalBlank;
    cb->GetScanLine = GetScanLine;
    scb->dwFlags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK | DDHAL_SURFCB32_UNLOCK |
                   DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_SETCOLORKEY | DDHAL_SURFCB32_GETBLTSTATUS |
                   DDHAL_SURFCB32_GETFLIPSTATUS;
    scb->DestroySurface = DestroySurface;
    scb->Flip = Flip;
    scb->Lock = Lock;
    scb->Unlock = Unlock;
    scb->Blt = Blt;
    scb->SetColorKey = SetColorKey;
    scb->GetBltStatus = GetBltStatus;
    scb->GetFlipStatus = GetFlipStatus;
    // Comes after the assignments because it takes back one of them: the flag still announces
    // Lock, but the function is gone.
    if (g_options.announce_without_lock) scb->Lock = nullptr;
    return TRUE;
}

fakedisplay::EntryTable g_table;

}  // namespace

// The accessors hand out the globals themselves, and nothing here resets options or counters
// between tests.
Options& options() { return g_options; }
VIDEOMEMORY* heap_list() { return g_heap_list; }
std::vector<FLATPTR>& held() { return g_held; }
Counters& counters() { return g_counters; }
BYTE* video_memory() { return g_vram; }

// Both functions are cast to the untyped PFN, so the compiler no longer checks their parameters
// against the caller's.
BOOL APIENTRY EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    return fakedisplay::enable_driver(iEngineVersion, cj, pded, g_table, reinterpret_cast<PFN>(GetDirectDrawInfo),
                                      reinterpret_cast<PFN>(EnableDirectDraw));
}

}  // namespace ddfixture
