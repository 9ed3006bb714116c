// The ten motion-compensation callbacks: the connection modes the chip offers (the maker's own two
// and DirectX VA), their formats and compressed buffers, the decoder's start and stop, and the
// per-picture calls.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "dx/dxva.h"
#include "lomvex/video/mocomp.h"

namespace {
constexpr GUID kPrivateMoComp = {0xC062EFE0, 0x8FF3, 0x11D2, {0x9D, 0x9D, 0x00, 0x80, 0xC8, 0x6A, 0xA7, 0xB1}};
constexpr GUID kPrivateBitstream = {0xC1BFE6C0, 0xC196, 0x11D2, {0xB3, 0x74, 0x00, 0x80, 0xC8, 0x6A, 0xA7, 0xB1}};
const GUID* const kDxvaGuids[] = {&DXVA_ModeMPEG2_D, &DXVA_ModeMPEG2_C, &DXVA_ModeMPEG2_A, &DXVA_ModeMPEG1_A};
// Two private modes plus the four of kDxvaGuids. DdGetMoCompGuids fills its array without a bounds
// test, so a mode added to either group must raise this number.
constexpr DWORD kMaxGuids = 6;
// 16 + 2 = 18 bytes. DdCreateMoComp compares the first 16 with the requested GUID and copies the
// two right behind them, so a shorter block must be refused before either step.
constexpr ULONG kConnectModeBytes = sizeof(GUID) + sizeof(USHORT);  // guidMode, wRestrictedMode

// A null pointer equals no GUID, so the callbacks can pass on the caller's lpGuid unchecked and
// end in their refusal branch.
BOOL bSame(const GUID* a, const GUID& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }
// Mode 1 (macroblocks) or 2 (bitstream) for a private GUID; 0 for any other.
ULONG ulPrivateMode(const GUID* g) { return bSame(g, kPrivateMoComp) ? 1 : bSame(g, kPrivateBitstream) ? 2 : 0; }
BOOL bDxva(const GUID* g) {
    return std::any_of(std::begin(kDxvaGuids), std::end(kDxvaGuids), [g](const GUID* d) { return bSame(g, *d); });
}
// A connection mode of a chip without a decoder is none of its own.
ULONG ulOwnPrivateMode(const GUID* g) { return gMoComp.ulDecoderKind ? ulPrivateMode(g) : 0; }
// The two "own" tests guard creation only; the format and buffer queries use the plain ones. They
// depend on ulDecoderKind, which DdGetMoCompGuids sets and vHandOutMoComp clears, so while it is
// zero DdCreateMoComp refuses every GUID.
BOOL bOwnDxva(const GUID* g) { return gMoComp.ulDecoderKind && bDxva(g); }

PDEV* ppdevOfLocal(PDD_DIRECTDRAW_LOCAL lpDD) { return ppdevOfDD(lpDD->lpGbl); }
PDEV* ppdevOfMoComp(PDD_MOTIONCOMP_LOCAL lpMoComp) { return ppdevOfLocal(lpMoComp->lpDD); }

BOOL bSwitch(PDEV* ppdev, const char* pszName) { return ulReadMiniportRegistry(ppdev, pszName) != 0; }

DDPIXELFORMAT pfUncompressed(DWORD dwFourCC, DWORD dwBitCount) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_FOURCC | DDPF_YUV;
    pf.dwFourCC = dwFourCC;
    pf.dwYUVBitCount = dwBitCount;
    return pf;
}

// Copies as many of the table's entries as the caller's list holds, never more than the list says.
VOID vCopyBuffInfo(DD_GETMOCOMPCOMPBUFFDATA* lpData, const DDMCCOMPBUFFERINFO* pTable, DWORD cTable) {
    // The field is both the room given and the count returned, so it is read before being
    // overwritten. With a table of 2: room 0 or a null list copies nothing and returns 2, room 1
    // copies and returns 1, room 5 copies and returns 2.
    const DWORD cGiven = lpData->dwNumTypesCompBuffs;
    lpData->dwNumTypesCompBuffs = cTable;
    if (!lpData->lpCompBuffInfo || !cGiven) return;
    const DWORD n = std::min(cGiven, cTable);
    std::copy(pTable, pTable + n, lpData->lpCompBuffInfo);
    lpData->dwNumTypesCompBuffs = n;
}
}  // namespace

// More than a query: it derives decoder kind, capability bits and surface count from the chip code
// and leaves them in gMoComp, where creation, index checks and status calls read them.
DWORD APIENTRY DdGetMoCompGuids(PDD_GETMOCOMPGUIDSDATA lpData) {
    PDEV* ppdev = ppdevOfLocal(lpData->lpDD);
    MOCOMPSTATE& m = gMoComp;
    const GUID* apList[kMaxGuids];
    DWORD c = 0;
    const ULONG chip = ppdev->ulChipCode;
    // Rebuilt from nothing on each call, which also brings back the bits DdGetMoCompFormats takes
    // away when it is asked about MPEG-1.
    m.flMoCompCaps = 0;
    if (chip == 13 || (chip >= 14 && chip <= 16)) {
        m.ulDecoderKind = chip == 13 ? DECODER_K31 : DECODER_INTEGRATED;
        m.flMoCompCaps = MOCAPS_SUBPICTURE;
        // Upper limit for the surface index in DdBeginMoCompFrame and hrSurfaceStatus: indexes 0
        // to 3, or 0 to 4 once the front-end blend adds its surface below.
        m.cSurfaces = 4;
        apList[c++] = &kPrivateMoComp;
        if (chip != 13 && !bSwitch(ppdev, "DVD.MCOnly")) {
            apList[c++] = &kPrivateBitstream;
            m.flMoCompCaps |= MOCAPS_BITSTREAM;
        }
        BOOL bKnownDepth;
        vChooseDisplayFormat(ppdev->cBitsPerPel, &bKnownDepth);
        m.bFrontEndBlend = bSwitch(ppdev, "DVD.FrontEndBlend");
        if (m.bFrontEndBlend) m.cSurfaces += 1;
        if (bKnownDepth) {
            // A query made while a DXVA decoder runs leaves the buffer table as it is.
            if (!m.bDxvaActive) vBuildDxvaBufferTable();
            for (const GUID* g : kDxvaGuids) apList[c++] = g;
        }
    } else {
        m.ulDecoderKind = 0;
        m.cSurfaces = 0;
    }
    if (!c) {
        lpData->dwNumGuids = 0;
        lpData->ddRVal = E_FAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    if (lpData->lpGuids) {
        // A short list gets the front of the array, so the order of filling matters: with six
        // modes and room for four, the caller receives both private modes and the first two DXVA
        // ones, and a count of 4. A null list returns the full count.
        c = std::min(c, lpData->dwNumGuids);
        for (DWORD i = 0; i < c; ++i) lpData->lpGuids[i] = *apList[i];
    }
    lpData->dwNumGuids = c;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetMoCompFormats(PDD_GETMOCOMPFORMATSDATA lpData) {
    DDPIXELFORMAT pf;
    if (ulPrivateMode(lpData->lpGuid)) {
        pf = pfUncompressed(FOURCC_MPEG, 12);
    } else if (bDxva(lpData->lpGuid)) {
        // MPEG-1 has neither bitstream decoding nor sub-pictures here.
        if (bSame(lpData->lpGuid, DXVA_ModeMPEG1_A)) gMoComp.flMoCompCaps &= ~(MOCAPS_BITSTREAM | MOCAPS_SUBPICTURE);
        pf = pfUncompressed(FOURCC_YV12, 0x403);
    } else {
        lpData->dwNumFormats = 0;
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // There is exactly one format per mode. A null list returns 1; a list with room for 0 stays
    // untouched and returns 0; any larger room is cut to 1.
    if (!lpData->lpFormats) {
        lpData->dwNumFormats = 1;
    } else {
        lpData->dwNumFormats = std::min<DWORD>(lpData->dwNumFormats, 1);
        if (lpData->dwNumFormats) lpData->lpFormats[0] = pf;
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// The two families differ here. A private mode starts the engine at once, while a DXVA mode only
// has its connect data checked and its restricted mode stored; bDxvaActive stays 0, and as long as
// it does DdBeginMoCompFrame answers DDERR_SURFACELOST.
DWORD APIENTRY DdCreateMoComp(PDD_CREATEMOCOMPDATA lpData) {
    PDEV* ppdev = ppdevOfLocal(lpData->lpDD);
    MOCOMPSTATE& m = gMoComp;
    const GUID* g = lpData->lpGuid;
    if (bSwitch(ppdev, "DVD.PureSW")) {
        lpData->ddRVal = DDERR_NOOVERLAYHW;
    } else if (const ULONG ulMode = ulOwnPrivateMode(g)) {
        // One private decoder at a time: vStartDecoder sets this flag and vStopDecoder clears it,
        // so a second creation is refused until the first is destroyed.
        if (m.bMoCompActive) {
            lpData->ddRVal = DDERR_NOOVERLAYHW;
        } else {
            vStartDecoder(ppdev, lpData->dwUncompWidth, lpData->dwUncompHeight, ulMode);
            lpData->ddRVal = DD_OK;
        }
    } else if (bOwnDxva(g)) {
        // The new decoder locks a configuration of its own: the last one's slots go back first, or
        // they would be held with nothing left to free them.
        if (m.bDxvaActive) vFreeBitstreamSlots(ppdev);
        vFreeBlendBlits();
        m.bDxvaActive = 0;
        // Without a whole connect mode there is nothing to match: an answer of its own, never
        // whatever the caller left in ddRVal.
        if (!lpData->lpData || lpData->dwDataSize < kConnectModeBytes) {
            lpData->ddRVal = E_INVALIDARG;
        } else if (std::memcmp(lpData->lpData, g, sizeof(GUID)) != 0) {
            lpData->ddRVal = E_NOTIMPL;
        } else {
            // Copied as bytes because the caller's block is only known to be long enough, not to
            // be aligned for a USHORT.
            std::memcpy(&m.wRestrictedMode, static_cast<const BYTE*>(lpData->lpData) + sizeof(GUID), sizeof m.wRestrictedMode);
            lpData->ddRVal = DD_OK;
        }
    } else {
        lpData->ddRVal = E_INVALIDARG;
    }
    return DDHAL_DRIVER_HANDLED;
}

// Also stores sizes for later: the private branch lays out the buffers for this picture size
// before describing them, and the DXVA branch sets the luma pitch that the overlay flips scale
// with.
DWORD APIENTRY DdGetMoCompBuffInfo(PDD_GETMOCOMPCOMPBUFFDATA lpData) {
    MOCOMPSTATE& m = gMoComp;
    const GUID* g = lpData->lpGuid;
    lpData->ddRVal = DD_OK;
    if (const ULONG ulMode = ulPrivateMode(g)) {
        vSizeMoCompBuffers(ulMode, lpData->dwWidth, lpData->dwHeight);
        DDMCCOMPBUFFERINFO aInfo[2];
        vPrivateBufferInfo(aInfo);
        vCopyBuffInfo(lpData, aInfo, 2);
    } else if (bDxva(g)) {
        // Width in the upper half, height in the lower: 720 x 480 becomes 0x02D001E0. The mask
        // keeps a larger height out of the width.
        m.ulPictureSize = lpData->dwWidth << 16 | (lpData->dwHeight & 0xFFFF);
        m.ulLumaPitch = ulDecodeChromaWidth(lpData->dwWidth) * 2;
        vCopyBuffInfo(lpData, gaDxvaBuffInfo, DXVA_BUFFER_TYPES);
    } else {
        lpData->ddRVal = E_INVALIDARG;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetInternalMoCompInfo(PDD_GETINTERNALMOCOMPDATA lpData) {
    if (ulPrivateMode(lpData->lpGuid)) {
        lpData->dwScratchMemAlloc = 0;
        lpData->ddRVal = DD_OK;
    } else {
        lpData->ddRVal = E_INVALIDARG;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdBeginMoCompFrame(PDD_BEGINMOCOMPFRAMEDATA lpData) {
    PDEV* ppdev = ppdevOfMoComp(lpData->lpMoComp);
    MOCOMPSTATE& m = gMoComp;
    const GUID* g = &lpData->lpMoComp->guid;
    if (!lpData->lpDestSurface) {
        lpData->ddRVal = E_INVALIDARG;
    } else if (ulPrivateMode(g)) {
        // The private modes load the whole surface chain once, on the first picture; vStartDecoder
        // clears the flag so that the next decoder loads its own. DXVA instead loads one surface
        // per picture, by the index the caller sends.
        if (!m.bSurfacesLoaded) {
            vLoadSurfaceAddresses(ppdev, lpData->lpDestSurface);
            m.bSurfacesLoaded = 1;
        }
        lpData->ddRVal = DD_OK;
    } else if (!bDxva(g)) {
        lpData->ddRVal = E_INVALIDARG;
    } else if (!m.bDxvaActive) {
        lpData->ddRVal = DDERR_SURFACELOST;
    } else {
        USHORT index = 0;
        if (lpData->lpInputData && lpData->dwInputDataSize == sizeof index) std::memcpy(&index, lpData->lpInputData, sizeof index);
        // The input must be exactly one USHORT. The index is tested here because it selects an
        // address slot and is then stored in the surface.
        if (!lpData->lpInputData || lpData->dwInputDataSize != sizeof index || index >= m.cSurfaces) {
            lpData->ddRVal = E_INVALIDARG;
        } else {
            vLoadSurfaceAddress(ppdev, lpData->lpDestSurface, index);
            lpData->ddRVal = DD_OK;
        }
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdEndMoCompFrame(PDD_ENDMOCOMPFRAMEDATA lpData) {
    if (lpData->lpMoComp && bDxva(&lpData->lpMoComp->guid) && gMoComp.bDxvaActive)
        vEndDxvaPicture(ppdevOfMoComp(lpData->lpMoComp), lpData);
    // Done for every mode, so a slot still queued at the end of a picture is not carried into the
    // next one.
    gMoComp.cQueuedSlots = 0;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdRenderMoComp(PDD_RENDERMOCOMPDATA lpData) {
    if (lpData->lpMoComp && bDxva(&lpData->lpMoComp->guid))
        lpData->ddRVal = hrRenderDxva(ppdevOfMoComp(lpData->lpMoComp), lpData);
    else if (lpData->lpMoComp && ulPrivateMode(&lpData->lpMoComp->guid))
        lpData->ddRVal = hrRenderPrivate(ppdevOfMoComp(lpData->lpMoComp), lpData);
    else
        lpData->ddRVal = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdQueryMoCompStatus(PDD_QUERYMOCOMPSTATUSDATA lpData) {
    PDEV* ppdev = ppdevOfMoComp(lpData->lpMoComp);
    // The surface's dwReserved1 is the index vLoadSurfaceAddress stored there. The flags are
    // compared as a whole: a read query without a surface, or with a further flag, gets E_NOTIMPL.
    if (lpData->dwFlags == DDMCQUERY_READ && lpData->lpSurface) {
        lpData->ddRVal = hrSurfaceStatus(ppdev, static_cast<ULONG>(lpData->lpSurface->dwReserved1));
    } else if (lpData->dwFlags == 0) {
        lpData->ddRVal = hrSurfaceStatus(ppdev, gMoComp.ulLastPicture);
    } else {
        lpData->ddRVal = E_NOTIMPL;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdDestroyMoComp(PDD_DESTROYMOCOMPDATA lpData) {
    PDEV* ppdev = ppdevOfMoComp(lpData->lpMoComp);
    if (gMoComp.bDxvaActive) {
        vFreeBitstreamSlots(ppdev);
        gMoComp.bDxvaActive = 0;
    }
    vFreeBlendBlits();
    // Runs for DXVA decoders too; it waits for the engine before cutting its power.
    vStopDecoder(ppdev);
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

VOID vHandOutMoComp(PDEV* ppdev, DD_GETDRIVERINFODATA* lpData) {
    DD_MOTIONCOMPCALLBACKS c{};
    c.dwSize = sizeof c;
    // Ten bits, one for each callback assigned below.
    c.dwFlags = 0x3FF;
    c.GetMoCompGuids = DdGetMoCompGuids;
    c.GetMoCompFormats = DdGetMoCompFormats;
    c.CreateMoComp = DdCreateMoComp;
    c.GetMoCompBuffInfo = DdGetMoCompBuffInfo;
    c.GetInternalMoCompInfo = DdGetInternalMoCompInfo;
    c.BeginMoCompFrame = DdBeginMoCompFrame;
    c.EndMoCompFrame = DdEndMoCompFrame;
    c.RenderMoComp = DdRenderMoComp;
    c.QueryMoCompStatus = DdQueryMoCompStatus;
    c.DestroyMoComp = DdDestroyMoComp;
    // Copies no more than the caller has room for, while dwActualSize still reports the full size.
    std::memcpy(lpData->lpvData, &c, std::min<DWORD>(lpData->dwExpectedSize, sizeof c));
    lpData->dwActualSize = sizeof c;
    // Slots still held would be lost with the state that records them.
    vFreeBitstreamSlots(ppdev);
    vFreeBlendBlits();
    gMoComp = {};
    // Zero would name slot 0 as the current one, so the cleared state needs this value put back.
    gMoComp.pool.iCurrentSlot = MOCOMP_NO_SLOT;
    lpData->ddRVal = DD_OK;
}
