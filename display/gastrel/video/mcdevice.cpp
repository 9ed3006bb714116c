// The motion-compensation callbacks handed out with "DXVA" set, and a decoder's life: creation with
// its queue-server client and work block, the pictures bound at each frame, destruction.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "gastrel/video/mc.h"

namespace {

// Answers DirectDraw's questions about the two MPEG-2 modes in this table, builds a decoder's
// MCDEVICE record, binds surfaces to picture indexes and takes the record down again. CreateMoComp
// hangs the record on lpDriverReserved1, and the frame, status and destroy callbacks get it back
// through pmcOf. BeginMoCompFrame has to bind a picture before RenderMoComp can decode into it or
// refer to it. The create, frame, status and destroy callbacks report errors in ddRVal and return
// DDHAL_DRIVER_HANDLED either way.
const GUID* const kapModes[2] = {&DXVA_ModeMPEG2_C, &DXVA_ModeMPEG2_D};

// Gives NULL when the local or the global object is missing, so CreateMoComp can refuse both cases
// with one test.
PDEV* ppdevOfLocal(PDD_DIRECTDRAW_LOCAL lpDD) {
    return lpDD && lpDD->lpGbl ? static_cast<PDEV*>(lpDD->lpGbl->dhpdev) : nullptr;
}

// ulOffset is a byte offset from pjRegisters, so vMCGetAccessRanges must have run before this or
// vWrite is used.
ULONG ulRead(const MCDEVICE* pmc, ULONG ulOffset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pmc->pjRegisters + ulOffset));
}
VOID vWrite(const MCDEVICE* pmc, ULONG ulOffset, ULONG ulValue) {
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pmc->pjRegisters + ulOffset), ulValue);
}

// The register and frame-buffer bases through the private control interface; a device that does
// not answer it (two controllers) is reached through its own hardware record.
VOID vMCGetAccessRanges(MCDEVICE* pmc) {
    ULONG aulIn[4] = {16, 0x400104, 0, 0};
    // The first dword carries the block's size, 24 x 4 = 96 bytes. The others start at zero, so a
    // call that leaves aulOut[4] unfilled leads to the fallback below.
    ULONG aulOut[24] = {sizeof aulOut};
    if (ulDdHslEscape(pmc->ppdev, 0x7306, sizeof aulIn, aulIn, sizeof aulOut, aulOut) == 0 && aulOut[4]) {
        pmc->pjRegisters = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(aulOut[4]));
        pmc->ulFrameBuffer = aulOut[6];
        return;
    }
    PVOID pv = nullptr;
    ULONG cj = 0;
    bHILGetHardwareInfo(pmc->ppdev, &pv, &pmc->ulFrameBuffer, &cj);
    pmc->pjRegisters = static_cast<BYTE*>(pv);
}

// Works on a half-built record too, because the list, the work block and the client are each
// released under their own flag or handle. The list goes first, since freeing it needs the client
// that is unregistered afterwards. Clearing cjSize takes away the mark pmcOf looks for.
VOID vReleaseDevice(MCDEVICE* pmc) {
    vMCFreeList(pmc);
    if (pmc->bVideoMemory) bDdHslVideoMemoryFree(pmc->ppdev, 0, &pmc->work, 0);
    if (pmc->hClient) pmc->qsi.pfnUnregisterClient(pmc->hClient);
    pmc->cjSize = 0;
    bDdHslSharedMemFree(pmc);
}

BOOL bIsMode(const DXVA_ConnectMode& c, const GUID& g) { return std::memcmp(&c.guidMode, &g, sizeof g) == 0; }

}  // namespace

// A value that is present is returned even when it is 0; ulDefault stands in when the read fails.
ULONG ulVLRegistryDword(PDEV* ppdev, const WCHAR* pwszName, ULONG ulDefault) {
    ULONG ul = 0;
    return bDdHslQueryRegistryValue(ppdev, pwszName, HSL_REG_DECIMAL, &ul) ? ul : ulDefault;
}

BOOL bMCIsSupportedMode(const GUID* pGuid) {
    return pGuid && std::any_of(std::begin(kapModes), std::end(kapModes),
                                [pGuid](const GUID* g) { return std::memcmp(g, pGuid, sizeof *g) == 0; });
}

// Used twice, and both uses must agree: GetMoCompBuffInfo tells the runtime how much to allocate,
// and RenderMoComp bounds the incoming data by the same figure.
ULONG cjMCBuffer(ULONG iType, DWORD dwWidth, DWORD dwHeight) {
    // Rounds up to whole macroblocks in 64 bits, so huge sizes cannot wrap. 720 x 480 gives 45 x
    // 30 = 1350.
    const ULONGLONG c = ULONGLONG((dwWidth + 15ull) / 16) * ((dwHeight + 15ull) / 16);
    // An empty or oversized picture gets the largest size offered, which also keeps the products
    // below within 32 bits.
    const ULONG cMB = c == 0 || c > MC_MAX_MACROBLOCKS ? MC_MAX_MACROBLOCKS : static_cast<ULONG>(c);
    switch (iType) {
    case DXVA_PICTURE_DECODE_BUFFER: return sizeof(DXVA_PictureParameters);
    case DXVA_MACROBLOCK_CONTROL_BUFFER: return cMB * sizeof(DXVA_MBctrl_P_OffHostIDCT_1);
    case DXVA_RESIDUAL_DIFFERENCE_BUFFER: return cMB * 6 * 16 * sizeof(DXVA_TCoef4Group);  // 64 coefficients a block
    default: return 0;
    }
}

// A missing or zero "DXVA" value withholds the callbacks. TRUE is returned in both cases, and
// ddRVal carries the refusal.
BOOL bVLGetMotionCompCallbacks(DD_GETDRIVERINFODATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->dhpdev);
    if (!ulVLRegistryDword(ppdev, u"DXVA", 0)) {
        lpData->ddRVal = DDERR_CURRENTLYNOTAVAIL;
        return TRUE;
    }
    DD_MOTIONCOMPCALLBACKS mc{};
    mc.GetMoCompGuids = GetMoCompGuids;
    mc.GetMoCompFormats = GetMoCompFormats;
    mc.CreateMoComp = CreateMoComp;
    mc.GetMoCompBuffInfo = GetMoCompBuffInfo;
    mc.GetInternalMoCompInfo = GetInternalMoCompInfo;
    mc.BeginMoCompFrame = BeginMoCompFrame;
    mc.EndMoCompFrame = EndMoCompFrame;
    mc.RenderMoComp = RenderMoComp;
    mc.QueryMoCompStatus = QueryMoCompStatus;
    mc.DestroyMoComp = DestroyMoComp;
    vMoCompHandOut(lpData, ulVLRegistryDword(ppdev, u"DXVA_USE_IMC4", 0) != 0, mc);
    return TRUE;
}

DWORD APIENTRY GetMoCompGuids(DD_GETMOCOMPGUIDSDATA* lpData) { return dwMoCompGuids(lpData, kapModes, 2); }

DWORD APIENTRY GetMoCompFormats(DD_GETMOCOMPFORMATSDATA* lpData) { return dwMoCompFormats(lpData); }

DWORD APIENTRY GetMoCompBuffInfo(DD_GETMOCOMPCOMPBUFFDATA* lpData) {
    lpData->ddRVal = DD_OK;
    // For an unknown mode the list is left unfilled although ddRVal is DD_OK.
    if (!bMCIsSupportedMode(lpData->lpGuid)) return DDHAL_DRIVER_HANDLED;
    if (!bMoCompBuffInfoList(lpData)) return DDHAL_DRIVER_HANDLED;
    for (ULONG i = 0; i < DXVA_NUM_TYPES_COMP_BUFFERS; ++i) {
        DDMCCOMPBUFFERINFO& b = lpData->lpCompBuffInfo[i];
        const ULONG cj = cjMCBuffer(i, lpData->dwWidth, lpData->dwHeight);
        std::memset(&b, 0, sizeof b);
        b.dwSize = sizeof b;
        b.dwNumCompBuffers = cj ? 1 : 0;
        b.dwWidthToCreate = cj ? 4096 : 0;
        // The buffer is described as an 8-bit surface 4096 bytes wide, with rows rounded up: 10000
        // bytes need 3 rows, and 0 bytes give 0. The exact byte count goes into dwBytesToAllocate.
        b.dwHeightToCreate = (cj + 4095) / 4096;
        b.dwBytesToAllocate = cj;
        b.ddCompCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        b.ddPixelFormat.dwSize = sizeof b.ddPixelFormat;
        b.ddPixelFormat.dwFlags = DDPF_RGB;
        b.ddPixelFormat.dwRGBBitCount = 8;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetInternalMoCompInfo(DD_GETINTERNALMOCOMPDATA* lpData) {
    lpData->dwScratchMemAlloc = 0;  // the work block comes from the device's own video memory
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// The size in the first field doubles as the record's signature, so a NULL object, an empty driver
// pointer and a record of another size all give NULL.
MCDEVICE* pmcOf(DD_MOTIONCOMP_LOCAL* lpMoComp) {
    auto* pmc = lpMoComp ? static_cast<MCDEVICE*>(lpMoComp->lpDriverReserved1) : nullptr;
    return pmc && pmc->cjSize == MC_DEVICE_BYTES ? pmc : nullptr;
}

DWORD APIENTRY CreateMoComp(DD_CREATEMOCOMPDATA* lpData) {
    lpData->ddRVal = E_INVALIDARG;
    PDEV* ppdev = ppdevOfLocal(lpData->lpDD);
    // The connection mode comes from the decoder: it must be there whole.
    if (!ppdev || !lpData->lpMoComp || !lpData->lpData || lpData->dwDataSize < sizeof(DXVA_ConnectMode))
        return DDHAL_DRIVER_HANDLED;
    // Works from a private copy, so the mode that is checked is also the mode that is stored.
    DXVA_ConnectMode connect;
    std::memcpy(&connect, lpData->lpData, sizeof connect);
    if (!bMCIsSupportedMode(&connect.guidMode)) return DDHAL_DRIVER_HANDLED;
    auto* pmc = static_cast<MCDEVICE*>(pDdHslSharedMemCalloc(MC_DEVICE_BYTES));
    if (!pmc) {
        lpData->ddRVal = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    lpData->ddRVal = DD_OK;
    pmc->cjSize = MC_DEVICE_BYTES;
    pmc->ulState = MC_CREATED;
    pmc->connect = connect;
    // No picture is bound yet: -1 keeps the loop in QueryMoCompStatus from running until a frame
    // has begun.
    pmc->iMaxPicture = -1;
    pmc->pDDGlobal = lpData->lpDD->lpGbl;
    pmc->ppdev = ppdev;

    pmc->qsi.dwSize = sizeof pmc->qsi;
    if (uQSGetProcessInterface(&pmc->qsi, QS_INTERFACE_VERSION) == QS_OK) {
        pmc->qsCaps.dwSize = sizeof pmc->qsCaps;
        pmc->qsi.pfnQueryCaps(ppdev, &pmc->qsCaps);
        // A failed registration clears the handle, so the test below covers both this case and a
        // missing queue-server interface.
        if (pmc->qsi.pfnRegisterClient(ppdev, &pmc->hClient) != QS_OK) pmc->hClient = nullptr;
    }
    if (!pmc->hClient) {
        vDebugPrint(DL_DECISION, "CreateMoComp: no queue-server client");
        lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        vReleaseDevice(pmc);  // never attached: nobody else would free it
        return DDHAL_DRIVER_HANDLED;
    }
    vMCGetAccessRanges(pmc);
    // Read, change one bit, write back: the register's other bits keep their values.
    vWrite(pmc, 0x540, ulRead(pmc, 0x540) & ~1u);  // sub-picture unit off
    // Takes bits 16 to 19; a reading of 0x00A50000 gives 5.
    pmc->ulChipNibble = ulRead(pmc, 0xE0) >> 16 & 0xF;
    pmc->ulDumpToFile = ulVLRegistryDword(ppdev, u"DumpToFile", 0);
    pmc->ulDumpRange = ulVLRegistryDword(ppdev, u"DumpRange", 0);
    // From here on the object owns the record, and later failures leave the release to
    // DestroyMoComp.
    lpData->lpMoComp->lpDriverReserved1 = pmc;
    // Other modes stop here with DD_OK, without a work block, and bVideoMemory stays 0.
    if (!bIsMode(connect, DXVA_ModeMPEG2_D)) return DDHAL_DRIVER_HANDLED;

    if (!pDdHslVideoMemoryAlloc(ppdev, 0, MC_WORK_BYTES, &pmc->work, FALSE)) {
        vDebugPrint(DL_DECISION, "CreateMoComp: no work block");
        lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;  // the device stays attached; destroy releases it
        return DDHAL_DRIVER_HANDLED;
    }
    std::memset(pmc->ajCleared, 0, sizeof pmc->ajCleared);
    // Rounds the start up to a 64-byte boundary, which can cost up to 63 bytes. The last area ends
    // at 257600 + 36800 = 294400, so MC_WORK_BYTES leaves 64 bytes for this.
    BYTE* B = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>((pmc->work.ulLinear + 63) & ~63u));
    // Entries 4 and 5 are second pointers to areas 0 and 2, so a write through one shows through
    // the other.
    const ULONG aulAt[6] = {0, 110400, 220800, 257600, 0, 220800};
    for (ULONG i = 0; i < 6; ++i) pmc->apWork[i] = B + aulAt[i];
    // Set after the allocation has succeeded, because vReleaseDevice frees the work block on the
    // strength of this flag.
    pmc->bVideoMemory = 1;
    std::fill(std::begin(pmc->aulMask), std::end(pmc->aulMask), 0xFFFFFFFFu);
    for (BYTE* pj : {pmc->apWork[2], pmc->apWork[3]}) std::memset(pj, 0xFF, MC_MASK_DWORDS * 4);
    // Bit 16 is written as 1 and then the value first read is put back, so the register ends as it
    // was found.
    const ULONG ul = ulRead(pmc, 0x54C);
    vWrite(pmc, 0x54C, ul | 0x10000);
    vWrite(pmc, 0x54C, ul);
    pmc->bStarted = 1;
    return DDHAL_DRIVER_HANDLED;
}

// Binds the destination surface to the picture index given in the input data and works out its
// planes. The binding outlasts the frame, which is how later pictures can name this one as a
// reference.
DWORD APIENTRY BeginMoCompFrame(DD_BEGINMOCOMPFRAMEDATA* lpData) {
    MCDEVICE* pmc = pmcOf(lpData->lpMoComp);
    DD_SURFACE_LOCAL* lcl = lpData->lpDestSurface;
    if (!pmc || !lcl || !lcl->lpGbl || !lpData->lpInputData || lpData->dwInputDataSize < sizeof(WORD)) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // Tested before the record is touched, so a caller told E_PENDING can repeat the call with
    // nothing half changed.
    if (bDdHslOverlayFlipPending(lcl)) {
        lpData->ddRVal = E_PENDING;
        return DDHAL_DRIVER_HANDLED;
    }
    WORD i;
    std::memcpy(&i, lpData->lpInputData, sizeof i);
    // The index picks one of the ten picture records.
    if (i >= MOCOMP_PICTURES) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    const DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const ULONG F = static_cast<ULONG>(gbl->fpVidMem), p = static_cast<ULONG>(gbl->lPitch), h = gbl->wHeight;
    MOCOMPPICTURE& pl = pmc->aPlanes[i];
    pmc->apSurfaces[i] = lcl;
    vMoCompPlanes(&pl, F, p, h);
    pmc->ulPitchY = pl.ulPitch;
    pmc->ulPitchC = pl.ulChromaPitch;
    // Keeps the highest index seen, so beginning picture 2 after picture 5 leaves 5 as the end of
    // the status search.
    pmc->iMaxPicture = std::max<LONG>(pmc->iMaxPicture, i);
    pmc->ulWidth = gbl->wWidth;
    pmc->ulHeight = h;
    pmc->ulState = MC_FRAME_BEGUN;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Nothing is submitted here, since RenderMoComp sends its lists itself; the call just sets the
// state back.
DWORD APIENTRY EndMoCompFrame(DD_ENDMOCOMPFRAMEDATA* lpData) {
    MCDEVICE* pmc = pmcOf(lpData->lpMoComp);
    lpData->ddRVal = pmc ? DD_OK : E_INVALIDARG;
    if (pmc) pmc->ulState = MC_CREATED;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroyMoComp(DD_DESTROYMOCOMPDATA* lpData) {
    MCDEVICE* pmc = pmcOf(lpData->lpMoComp);
    if (!pmc) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // Detached before the release, so the object does not keep a pointer to freed memory.
    lpData->lpMoComp->lpDriverReserved1 = nullptr;
    vReleaseDevice(pmc);
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY QueryMoCompStatus(DD_QUERYMOCOMPSTATUSDATA* lpData) {
    MCDEVICE* pmc = pmcOf(lpData->lpMoComp);
    if (!pmc) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    lpData->ddRVal = DD_OK;
    for (LONG i = 0; i <= pmc->iMaxPicture; ++i) {
        if (!lpData->lpSurface || pmc->apSurfaces[i] != lpData->lpSurface) continue;
        // Zero means that no list has been submitted for this picture yet, and the answer stays
        // DD_OK.
        const ULONGLONG li = pmc->aullStamps[i];
        if (li && pmc->qsi.pfnTimeStampElapsed(pmc->hClient, static_cast<ULONG>(li), static_cast<ULONG>(li >> 32)))
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
        break;
    }
    return DDHAL_DRIVER_HANDLED;
}
