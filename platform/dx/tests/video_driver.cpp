/*
 * Plays a display driver whose hardware is plain memory: the callbacks write what they are asked
 * into global records, and the tests read those records back. EnableDriver hands two entry points
 * to the shared fake display. GetDirectDrawInfo describes the overlay and the heap and publishes
 * GetDriverInfo, which gives out callback tables by GUID, while EnableDirectDraw fills in the
 * surface callbacks. A callback puts its result in ddRVal and returns DDHAL_DRIVER_HANDLED, or
 * returns DDHAL_DRIVER_NOTHANDLED to leave the work to the runtime. An address written to the
 * overlay becomes the shown one when a test calls vblank() on the chip.
 */
#include "video_driver.h"
#include "fake_display.h"

#include <algorithm>
#include <cstring>

namespace vdfixture {
namespace {

// These three records outlive a test, so the fixtures assign fresh values before they ask the
// driver for its tables.
Options g_options;
Chip g_chip;
Decoder g_decoder;
// Surface addresses are plain pointers into this array, so an offset in video memory is the
// address minus g_vram.
alignas(64) BYTE g_vram[kVideoBytes];

constexpr DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kYV12 = MAKEFOURCC('Y', 'V', '1', '2');

// ---- overlay
DWORD APIENTRY UpdateOverlay(DD_UPDATEOVERLAYDATA* d) {
    // Checked before the chip is touched: a refused update must leave the overlay as it was,
    // hidden if it was hidden.
    if ((d->dwFlags & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE)) && (d->dwFlags & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE))) {
        d->ddRVal = DDERR_NOCOLORKEYHW;
        return DDHAL_DRIVER_HANDLED;
    }
    // Hiding clears the one flag; the address, rectangles and keys of the last update stay in the
    // chip.
    if (d->dwFlags & DDOVER_HIDE) {
        g_chip.overlay_on = false;
    } else {
        // An update with neither SHOW nor HIDE keeps the current visibility.
        g_chip.overlay_on = (d->dwFlags & DDOVER_SHOW) || g_chip.overlay_on;
        // This writes the programmed address, not the shown one, so a Flip right after a first
        // update is refused until vblank() has run.
        g_chip.programmed = d->lpDDSrcSurface->lpGbl->fpVidMem;
        g_chip.src = d->rSrc;
        g_chip.dst = d->rDest;
        g_chip.key_flags = d->dwFlags & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE | DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE);
        // Without an override the key comes from the surface: the destination surface holds the
        // destination key, the overlay itself the source key. The override is tested second, so it
        // wins when both flags are set.
        if (d->dwFlags & DDOVER_KEYDEST) g_chip.dest_key = d->lpDDDestSurface->ddckCKDestOverlay;
        if (d->dwFlags & DDOVER_KEYDESTOVERRIDE) g_chip.dest_key = d->overlayFX.dckDestColorkey;
        if (d->dwFlags & DDOVER_KEYSRC) g_chip.src_key = d->lpDDSrcSurface->ddckCKSrcOverlay;
        if (d->dwFlags & DDOVER_KEYSRCOVERRIDE) g_chip.src_key = d->overlayFX.dckSrcColorkey;
    }
    // d + 1 is the first byte after the data block, so this spoils the DWORD behind it. The caller
    // must own memory there and compare it afterwards to notice.
    if (g_options.overrun_update_overlay) reinterpret_cast<DWORD*>(d + 1)[0] = 0xBAD;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY SetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* d) {
    // The size is taken before dst is overwritten, because a move keeps it. With dst {100, 50,
    // 420, 290} and a move to (10, 20), w is 320 and h is 240, which gives {10, 20, 330, 260}.
    const LONG w = g_chip.dst.right - g_chip.dst.left, h = g_chip.dst.bottom - g_chip.dst.top;
    g_chip.dst = {d->lXPos, d->lYPos, d->lXPos + w, d->lYPos + h};
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Flip(DD_FLIPDATA* d) {
    if (g_chip.programmed != g_chip.shown) {  // the last flip has not reached the screen yet
        d->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // From here programmed and shown differ, which makes both Flip and Lock answer
    // DDERR_WASSTILLDRAWING until the next vblank().
    g_chip.programmed = d->lpSurfTarg->lpGbl->fpVidMem;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Lock(DD_LOCKDATA* d) {
    // The refusal covers just the surface that is on its way out: still shown, but no longer
    // programmed. A surface that is both shown and programmed goes on to the runtime's own lock.
    if (!g_options.lock_while_shown && d->lpDDSurface->lpGbl->fpVidMem == g_chip.shown &&
        g_chip.shown != g_chip.programmed) {
        d->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    return DDHAL_DRIVER_NOTHANDLED;
}

// Nothing is stored here. UpdateOverlay reads the key from the surface's own record when a KEYDEST
// or KEYSRC flag asks for it.
DWORD APIENTRY SetColorKey(DD_SETCOLORKEYDATA* d) {
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY ColorControl(DD_COLORCONTROLDATA* d) {
    // Without the set flag the call is a read, and the caller's block is overwritten.
    if (d->dwFlags & DDRAWI_SETCOLOR) {
        g_chip.color = *d->lpColorData;
    } else {
        *d->lpColorData = g_chip.color;
        // The flags stored by the last set are replaced, so the answer claims these three controls
        // whatever was set before.
        d->lpColorData->dwFlags = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_GAMMA;
        // The bad gamma goes into the answer alone; g_chip.color keeps its value.
        if (g_options.gamma_out_of_range) d->lpColorData->lGamma = 0;
    }
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// ---- video port
DWORD APIENTRY CanCreateVideoPort(DD_CANCREATEVPORTDATA* d) {
    // The limit is the dwMaxWidth that GetDriverInfo reports: 720 passes, 800 is refused. Height
    // and port number are not looked at here.
    d->ddRVal = d->lpDDVideoPortDesc->dwFieldWidth <= 720 ? DD_OK : DDERR_TOOBIGWIDTH;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY CreateVideoPort(DD_CREATEVPORTDATA* d) {
    d->lpVideoPort->dwReserved1 = 0x5650;  // the driver's mark on its port
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
// The chip has no record of port flips, so a test sees their effect in the runtime's surface
// records.
DWORD APIENTRY FlipVideoPort(DD_FLIPVPORTDATA* d) {
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoPortBandwidth(DD_GETVPORTBANDWIDTHDATA* d) {
    d->lpBandwidth->dwCaps = DDVPBCAPS_SOURCE;
    // A width of 720 answers 2000 and a width of 639 answers 1000, so a test can tell that the
    // width arrived.
    d->lpBandwidth->dwOverlay = d->dwWidth >= 640 ? 2000 : 1000;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoPortInputFormats(DD_GETVPORTINPUTFORMATDATA* d) {
    // A null list asks for the count alone and has nothing to overrun, so the third entry needs a
    // list.
    const DWORD n = g_options.formats_overrun && d->lpddpfFormat ? 3 : 2;
    if (d->lpddpfFormat)
        for (DWORD i = 0; i < n; ++i) {
            // Entry 0 is YUY2; entry 1, and entry 2 of an overrun, are UYVY.
            d->lpddpfFormat[i] = {sizeof(DDPIXELFORMAT), DDPF_FOURCC, i ? MAKEFOURCC('U', 'Y', 'V', 'Y') : kYUY2,
                                  {16}, {0}, {0}, {0}, {0}};
        }
    // The count stays 2 during an overrun too, so the extra entry shows up just as a write past
    // the list.
    d->dwNumFormats = 2;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoPortOutputFormats(DD_GETVPORTOUTPUTFORMATDATA* d) {
    // The port converts nothing: the one output format is the input format handed in.
    if (d->lpddpfOutputFormats) d->lpddpfOutputFormats[0] = *d->lpddpfInputFormat;
    d->dwNumFormats = 1;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoPortField(DD_GETVPORTFIELDDATA* d) {
    // True means an even field: field 3 gives FALSE, field 0 gives TRUE.
    d->bField = g_chip.field % 2 == 0;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoPortLine(DD_GETVPORTLINEDATA* d) {
    d->dwLine = g_chip.line;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoPortConnectInfo(DD_GETVPORTCONNECTDATA* d) {
    // The list may be null when the caller wants the count first.
    if (d->lpConnect) {
        d->lpConnect[0].dwPortWidth = 8;
        d->lpConnect[0].dwFlags = DDVPCONNECT_INTERLACED | DDVPCONNECT_INVERTPOLARITY;
    }
    d->dwNumEntries = 1;
    // Port 0 is the one port. For another number the count is still written, but the result is an
    // error.
    d->ddRVal = d->dwPortId == 0 ? DD_OK : DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY DestroyVideoPort(DD_DESTROYVPORTDATA* d) {
    // Destroying also stops the port, so a later signal query answers no signal.
    g_chip.port_running = false;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoPortFlipStatus(DD_GETVPORTFLIPSTATUSDATA* d) {
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY UpdateVideoPort(DD_UPDATEVPORTDATA* d) {
    // Whatever is not a stop counts as running, be it a start or an update.
    g_chip.port_running = d->dwFlags != DDRAWI_VPORTSTOP;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY WaitForVideoPortSync(DD_WAITFORVPORTSYNCDATA* d) {
    // This returns at once instead of waiting; a stopped port has no sync to wait for and gives an
    // error.
    d->ddRVal = g_chip.port_running ? DD_OK : DDERR_VIDEONOTACTIVE;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetVideoSignalStatus(DD_GETVPORTSIGNALDATA* d) {
    // The switch is tested first, so it answers 7 whether the port runs or not.
    d->dwStatus = g_options.bad_signal_status ? 7 : g_chip.port_running ? DDVPSQ_SIGNALOK : DDVPSQ_NOSIGNAL;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY VideoPortColor(DD_VPORTCOLORDATA* d) {
    // The port shares the overlay's colour record and can read it; a set request succeeds and
    // changes nothing.
    if (d->dwFlags & DDRAWI_GETCOLOR) *d->lpColorData = g_chip.color;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// ---- kernel callbacks
DWORD APIENTRY SyncSurfaceData(DD_SYNCSURFACEDATA* d) {
    const DD_SURFACE_GLOBAL* g = d->lpDDSurface->lpGbl;
    // The primary sits at offset 0, and the heap begins at 1,228,800. The array is 8 MiB, so the
    // difference fits a DWORD.
    d->dwSurfaceOffset = DWORD(g->fpVidMem - reinterpret_cast<FLATPTR>(g_vram));
    d->fpLockPtr = g->fpVidMem;
    d->lPitch = g_options.short_kernel_pitch ? 16 : g->lPitch;
    d->dwOverlayOffset = d->dwSurfaceOffset;
    // The overlay sizes come from the chip's rectangles, whichever surface was asked about.
    d->dwOverlaySrcWidth = DWORD(g_chip.src.right - g_chip.src.left);
    d->dwOverlaySrcHeight = DWORD(g_chip.src.bottom - g_chip.src.top);
    d->dwOverlayDestWidth = DWORD(g_chip.dst.right - g_chip.dst.left);
    d->dwOverlayDestHeight = DWORD(g_chip.dst.bottom - g_chip.dst.top);
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY SyncVideoPortData(DD_SYNCVIDEOPORTDATA* d) {
    d->dwOriginOffset = 0x1000;
    // Both heights are taken from the port's own record, so they follow what the runtime stored
    // there.
    d->dwHeight = d->lpVideoPort->ddvpDesc.dwFieldHeight;
    d->dwVBIHeight = d->lpVideoPort->ddvpInfo.dwVBIHeight;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// ---- motion compensation
const GUID kGuids[] = {DXVA_ModeMPEG2_C, DXVA_ModeMPEG2_D};

DWORD APIENTRY GetMoCompGuids(DD_GETMOCOMPGUIDSDATA* d) {
    // The copy must come before the next line, which overwrites the room the caller gave. Room for
    // 1 copies and reports 1, room for 5 copies and reports 2, and a null list reports 2.
    if (d->lpGuids) std::copy_n(kGuids, std::min<DWORD>(d->dwNumGuids, 2), d->lpGuids);
    d->dwNumGuids = d->lpGuids ? std::min<DWORD>(d->dwNumGuids, 2) : 2;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetMoCompFormats(DD_GETMOCOMPFORMATSDATA* d) {
    // A list with room for no entry is left alone; the count of 1 is reported either way.
    if (d->lpFormats && d->dwNumFormats) d->lpFormats[0] = {sizeof(DDPIXELFORMAT), DDPF_FOURCC, kYV12, {12}, {0}, {0}, {0}, {0}};
    d->dwNumFormats = 1;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetMoCompBuffInfo(DD_GETMOCOMPCOMPBUFFDATA* d) {
    constexpr DWORD kTypes = DXVA_NUM_TYPES_COMP_BUFFERS;
    // There are three cases: no list gets the count, a short list gets the count and an error, and
    // a long enough list is filled.
    if (!d->lpCompBuffInfo) {
        d->dwNumTypesCompBuffs = kTypes;
    } else if (d->dwNumTypesCompBuffs < kTypes) {
        d->dwNumTypesCompBuffs = kTypes;
        d->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    } else {
        // The type is the index into the caller's list, so the list needs room for kTypes entries,
        // as checked above.
        auto entry = [&](DWORD type, DWORD count, DWORD bytes) {
            DDMCCOMPBUFFERINFO& e = d->lpCompBuffInfo[type];
            e = {};
            e.dwSize = sizeof e;
            e.dwNumCompBuffers = count;
            e.dwWidthToCreate = 1024;
            // Rounds up to whole rows of 4096 bytes: 64 bytes need 1 row, 38,400 bytes need 10,
            // and 0 bytes need none.
            e.dwHeightToCreate = (bytes + 4095) / 4096;
            e.dwBytesToAllocate = bytes;
            e.ddCompCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        };
        // Each type starts out with no buffers. This has to run first, because entry() clears what
        // it writes and would wipe the four types set below.
        for (DWORD t = 0; t < kTypes; ++t) entry(t, 0, 0);
        entry(DXVA_PICTURE_DECODE_BUFFER, 1, sizeof(DXVA_PictureParameters));
        // Two buffers of 32 * 1200 = 38,400 bytes, so a second render can fill the other one.
        entry(DXVA_MACROBLOCK_CONTROL_BUFFER, 2, 32 * kMacroblocks);
        entry(DXVA_RESIDUAL_DIFFERENCE_BUFFER, 2, 4608 * kMacroblocks);
        // Room for a palette of 16 four-byte entries and not a byte more; a test hands over 65.
        entry(DXVA_AYUV_BUFFER, 1, 64);
    }
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY GetInternalMoCompInfo(DD_GETINTERNALMOCOMPDATA* d) {
    d->dwScratchMemAlloc = 0;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY CreateMoComp(DD_CREATEMOCOMPDATA* d) {
    // The failure is set first so that the early returns below report it.
    d->ddRVal = DDERR_INVALIDPARAMS;
    // The size is checked before the copy, which reads a whole DXVA_ConnectMode from the caller's
    // data.
    if (d->dwDataSize < sizeof(DXVA_ConnectMode)) return DDHAL_DRIVER_HANDLED;
    // The mode is noted even if its GUID is then refused; created tells whether a decoder was
    // accepted.
    std::memcpy(&g_decoder.mode, d->lpData, sizeof g_decoder.mode);
    GUID mode;
    std::memcpy(&mode, &g_decoder.mode.guidMode, sizeof mode);  // the record is byte-packed
    if (!IsEqualGUID(mode, DXVA_ModeMPEG2_C) && !IsEqualGUID(mode, DXVA_ModeMPEG2_D))
        return DDHAL_DRIVER_HANDLED;
    g_decoder.created = true;
    d->lpMoComp->dwDriverReserved1 = 0x4D43;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY BeginMoCompFrame(DD_BEGINMOCOMPFRAMEDATA* d) {
    // The input data must hold at least one DWORD, the index of the picture the frame decodes
    // into.
    g_decoder.begun = *static_cast<DWORD*>(d->lpInputData);
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY EndMoCompFrame(DD_ENDMOCOMPFRAMEDATA* d) {
    ++g_decoder.frames_ended;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY RenderMoComp(DD_RENDERMOCOMPDATA* d) {
    // Counted before the kind of call is known, so configuration probes count as renders too.
    ++g_decoder.renders;
    g_decoder.last_function = d->dwFunction;
    if (d->dwFunction >= 0xFFFF0000) {  // a configuration probe: accept and echo
        if (d->dwOutputDataSize >= d->dwInputDataSize) std::memcpy(d->lpOutputData, d->lpInputData, d->dwInputDataSize);
        // Written after the echo, which would otherwise cover it. The low byte is kept: a probe of
        // 0xFFFFF101 is answered with 0xFFFFF801.
        if (d->dwOutputDataSize >= 4) *static_cast<DWORD*>(d->lpOutputData) = 0xFFFFF800 | (d->dwFunction & 0xFF);
        d->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    // The input is an array of descriptions that runs parallel to lpBufferInfo: entry i of both
    // speaks of the same buffer.
    const auto* desc = static_cast<const DXVA_BufferDescription*>(d->lpInputData);
    for (DWORD i = 0; i < d->dwNumBuffers; ++i) {
        // Descriptions pile up over several renders, so the newest are at the back.
        g_decoder.descriptions.push_back(desc[i]);
        // The address of a buffer's surface can be read directly here; the data begins
        // dwDataOffset bytes into it.
        const BYTE* mem = reinterpret_cast<const BYTE*>(d->lpBufferInfo[i].lpCompSurface->lpGbl->fpVidMem) +
                          d->lpBufferInfo[i].dwDataOffset;
        // Copied out, not pointed to, so the record does not depend on the buffer after this call.
        if (desc[i].dwTypeIndex == DXVA_PICTURE_DECODE_BUFFER) std::memcpy(&g_decoder.picture, mem, sizeof g_decoder.picture);
        if (desc[i].dwTypeIndex == DXVA_MACROBLOCK_CONTROL_BUFFER) {
            // Unlike the descriptions, the macroblocks of an earlier render are replaced.
            g_decoder.macroblocks.resize(desc[i].dwNumMBsInBuffer);
            std::memcpy(g_decoder.macroblocks.data(), mem, desc[i].dwNumMBsInBuffer * sizeof(DXVA_MBctrl_P_OffHostIDCT_1));
        }
    }
    // The status block is optional: a null pointer or a block under 4 bytes gets nothing.
    if (d->lpOutputData && d->dwOutputDataSize >= 4) {
        *static_cast<DWORD*>(d->lpOutputData) = 0;  // status: nothing went wrong
        // Bytes 4 to 7 lie outside the 4-byte block that the test passes.
        if (g_options.overrun_status) static_cast<DWORD*>(d->lpOutputData)[1] = 0;
    }
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
// The counter starts at 0 and no callback sets it back, so one query per fresh Decoder record is
// told to wait.
DWORD APIENTRY QueryMoCompStatus(DD_QUERYMOCOMPSTATUSDATA* d) {
    // The first question after a render finds the picture still being decoded.
    d->ddRVal = g_decoder.status_queries++ == 0 ? DDERR_WASSTILLDRAWING : DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
DWORD APIENTRY DestroyMoComp(DD_DESTROYMOCOMPDATA* d) {
    // The rest of the record stays, so a test can still look at it after the decoder is gone.
    g_decoder.created = false;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Copies no more than the caller has room for but reports the full size, so a caller with a
// smaller block can see that the table was cut. T must be a plain structure, because it is copied
// as bytes.
template <typename T>
void answer(DD_GETDRIVERINFODATA* data, const T& value) {
    std::memcpy(data->lpvData, &value, std::min<DWORD>(data->dwExpectedSize, sizeof value));
    data->dwActualSize = sizeof value;
    data->ddRVal = DD_OK;
}

// Picks the table by its GUID. An unknown GUID returns not handled and leaves the caller's block
// untouched.
DWORD APIENTRY GetDriverInfo(DD_GETDRIVERINFODATA* data) {
    const GUID& g = data->guidInfo;
    if (IsEqualGUID(g, GUID_VideoPortCallbacks)) {
        DD_VIDEOPORTCALLBACKS vp{};
        vp.dwSize = sizeof vp;
        // Fifteen bits are set, one for each pointer assigned below. A new callback needs both its
        // bit and its pointer.
        vp.dwFlags = 0xFFBF;  // every callback
        vp.CanCreateVideoPort = CanCreateVideoPort;
        vp.CreateVideoPort = CreateVideoPort;
        vp.FlipVideoPort = FlipVideoPort;
        vp.GetVideoPortBandwidth = GetVideoPortBandwidth;
        vp.GetVideoPortInputFormats = GetVideoPortInputFormats;
        vp.GetVideoPortOutputFormats = GetVideoPortOutputFormats;
        vp.GetVideoPortField = GetVideoPortField;
        vp.GetVideoPortLine = GetVideoPortLine;
        vp.GetVideoPortConnectInfo = GetVideoPortConnectInfo;
        vp.DestroyVideoPort = DestroyVideoPort;
        vp.GetVideoPortFlipStatus = GetVideoPortFlipStatus;
        vp.UpdateVideoPort = UpdateVideoPort;
        vp.WaitForVideoPortSync = WaitForVideoPortSync;
        vp.GetVideoSignalStatus = GetVideoSignalStatus;
        vp.ColorControl = VideoPortColor;
        answer(data, vp);
    } else if (IsEqualGUID(g, GUID_VideoPortCaps)) {
        DDVIDEOPORTCAPS caps{};
        caps.dwSize = sizeof caps;
        caps.dwFlags = DDVPD_WIDTH | DDVPD_HEIGHT | DDVPD_ID | DDVPD_CAPS;
        caps.dwMaxWidth = 720;
        caps.dwMaxHeight = 576;
        caps.dwCaps = DDVPCAPS_AUTOFLIP | DDVPCAPS_INTERLACED | DDVPCAPS_READBACKFIELD | DDVPCAPS_READBACKLINE;
        // The runtime's port test attaches three surfaces for automatic flipping, which is this
        // limit.
        caps.dwNumAutoFlipSurfaces = 3;
        answer(data, caps);
    } else if (IsEqualGUID(g, GUID_ColorControlCallbacks)) {
        answer(data, DD_COLORCONTROLCALLBACKS{sizeof(DD_COLORCONTROLCALLBACKS), DDHAL_COLOR_COLORCONTROL, ColorControl});
    } else if (IsEqualGUID(g, GUID_KernelCallbacks)) {
        answer(data, DD_KERNELCALLBACKS{sizeof(DD_KERNELCALLBACKS),
                                        DDHAL_KERNEL_SYNCSURFACEDATA | DDHAL_KERNEL_SYNCVIDEOPORTDATA, SyncSurfaceData,
                                        SyncVideoPortData});
    } else if (IsEqualGUID(g, GUID_KernelCaps)) {
        answer(data, DDKERNELCAPS{sizeof(DDKERNELCAPS), DDKERNELCAPS_LOCK | DDKERNELCAPS_FIELDPOLARITY | DDKERNELCAPS_AUTOFLIP,
                                  DDIRQ_DISPLAY_VSYNC});
    } else if (IsEqualGUID(g, GUID_MotionCompCallbacks)) {
        // The ten bits of 0x3FF match the ten functions, in this order.
        DD_MOTIONCOMPCALLBACKS mc{sizeof(DD_MOTIONCOMPCALLBACKS), 0x3FF, GetMoCompGuids, GetMoCompFormats, CreateMoComp,
                                  GetMoCompBuffInfo, GetInternalMoCompInfo, BeginMoCompFrame, EndMoCompFrame,
                                  RenderMoComp, QueryMoCompStatus, DestroyMoComp};
        // The flag bit stays set while the pointer goes, so the table promises a function it does
        // not hand over.
        if (g_options.announce_without_render) mc.RenderMoComp = nullptr;
        answer(data, mc);
    } else {
        return DDHAL_DRIVER_NOTHANDLED;
    }
    return DDHAL_DRIVER_HANDLED;
}

BOOL APIENTRY GetDirectDrawInfo(DHPDEV, DD_HALINFO* info, DWORD* heaps, VIDEOMEMORY* list, DWORD* codes, DWORD* fourcc) {
    // Comes first so that the overlay fields set below are not overwritten by the general
    // description.
    fakedisplay::describe_display(info);
    info->ddCaps.dwCaps = DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH | DDCAPS_COLORKEY;
    info->ddCaps.dwCKeyCaps = DDCKEYCAPS_DESTOVERLAY | DDCKEYCAPS_SRCOVERLAY;
    info->ddCaps.dwMaxVisibleOverlays = 1;
    info->ddCaps.dwMaxVideoPorts = 1;
    info->GetDriverInfo = GetDriverInfo;
    // This flag tells the runtime that GetDriverInfo is valid; without it the video tables would
    // not be asked for.
    info->dwFlags = DDHALINFO_GETDRIVERINFOSET;
    *heaps = 1;
    *codes = 2;
    // The counts are written on each call, the arrays when they are given, so the caller can ask
    // for the sizes first.
    if (list) {
        // The primary takes the first 1,228,800 bytes; the rest is the heap.
        const auto base = reinterpret_cast<FLATPTR>(g_vram);
        // The end address names the last usable byte, hence the minus one. The heap runs from
        // offset 1,228,800 to 8,388,607.
        list[0] = {VIDMEM_ISLINEAR, base + 640 * 480 * 4, {base + kVideoBytes - 1}, {0}, {0}, {nullptr}};
    }
    if (fourcc) {
        fourcc[0] = kYUY2;
        fourcc[1] = kYV12;
    }
    return TRUE;
}

DWORD APIENTRY CreateSurface(DD_CREATESURFACEDATA* data) {
    // The primary is the start of video memory; everything else the runtime places.
    if (!(data->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) return DDHAL_DRIVER_NOTHANDLED;
    data->lplpSList[0]->lpGbl->fpVidMem = reinterpret_cast<FLATPTR>(g_vram);
    // One row is 640 pixels of 4 bytes, 2560 bytes.
    data->lplpSList[0]->lpGbl->lPitch = 2560;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

BOOL APIENTRY EnableDirectDraw(DHPDEV, DD_CALLBACKS* cb, DD_SURFACECALLBACKS* scb, DD_PALETTECALLBACKS*) {
    cb->dwFlags = DDHAL_CB32_CREATESURFACE;
    cb->CreateSurface = CreateSurface;
    // The flags and the pointers below go together: a bit for each of the five callbacks.
    scb->dwFlags = DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK | DDHAL_SURFCB32_UPDATEOVERLAY |
                   DDHAL_SURFCB32_SETOVERLAYPOSITION | DDHAL_SURFCB32_SETCOLORKEY;
    scb->Flip = Flip;
    scb->Lock = Lock;
    scb->UpdateOverlay = UpdateOverlay;
    scb->SetOverlayPosition = SetOverlayPosition;
    scb->SetColorKey = SetColorKey;
    return TRUE;
}
fakedisplay::EntryTable g_table;

}  // namespace

// These return the records themselves, not copies, so assigning {} through them resets the
// driver's state.
Options& options() { return g_options; }
Chip& chip() { return g_chip; }
Decoder& decoder() { return g_decoder; }
BYTE* video_memory() { return g_vram; }

// The one entry point a test needs: the shared fake does the display part and receives the two
// DirectDraw functions as untyped pointers through g_table.
BOOL APIENTRY EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    return fakedisplay::enable_driver(iEngineVersion, cj, pded, g_table, reinterpret_cast<PFN>(GetDirectDrawInfo),
                                      reinterpret_cast<PFN>(EnableDirectDraw));
}

}  // namespace vdfixture
