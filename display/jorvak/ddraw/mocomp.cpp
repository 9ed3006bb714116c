// The motion-compensation callbacks: the modes offered, the compressed buffers each asks for, the
// decoder object, and picture by picture the begin, render and end calls (private mode here, the
// DirectX VA functions in dxva.cpp).
#include <algorithm>
#include <cstring>

#include "dx/dxva.h"
#include "jorvak/core/entries.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/memory/heap.h"
#include "sharedcore/mcbuffer.h"

// Answers the runtime's motion-compensation calls for a private mode and for DXVA. A decoder asks
// for the formats first, which fixes the mode in pShared and sets bActive; it then creates its
// surfaces and after them the object, and only then do pictures begin. The begin call notes the
// target, the render call passes buffers on, and the end call submits or marks the picture done.
// Per-picture state is kept in gMcState, while gMoComp and ppdev->mc hold the surfaces made in
// mcsurface.cpp.
MOCOMPSTATE gMcState;

namespace {

constexpr GUID kPrivateGuid = {0x7CBF9CE0, 0xFAD7, 0x11D1, {0x98, 0xA2, 0x00, 0x60, 0x08, 0xE3, 0xB6, 0x2D}};
constexpr HRESULT kNotReady = HRESULT(0x887601C2);
constexpr ULONG kFamily7F03 = 0x7F03, kFamily7F06 = 0x7F06, kFamily7F07 = 0x7F07, kDevice7F09 = 0x7F09;
constexpr ULONG kBufferTypes = 14, kPrivateTypes = 2;
constexpr ULONG kEngineControl = 0x5F;
constexpr ULONG kBig = 0xFFFFF;
constexpr ULONG kOutputRecordBytes = 184;
constexpr ULONG kConnectBytes = 18;

PDEV* ppdevOf(PDD_DIRECTDRAW_LOCAL lpDD) { return reinterpret_cast<PDEV*>(lpDD->lpGbl->dhpdev); }
PDEV* ppdevOf(PDD_MOTIONCOMP_LOCAL lpMoComp) { return ppdevOf(lpMoComp->lpDD); }
ULONG ulMode(PDEV* ppdev) { return ppdev->pShared->ulMoCompMode; }
BOOL bPrivateGuid(const GUID* pg) { return pg && *pg == kPrivateGuid; }

BOOL bEngineControlChip(PDEV* ppdev) { return ppdev->ulFamilyId == kFamily7F07 || ppdev->ulDeviceId == kDevice7F09; }

// The reservation of two must match the two words written, the register command and then its
// value.
VOID vEngineControl(PDEV* ppdev, ULONG ulValue) {
    vFifoReserve(ppdev, 2);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1u, kEngineControl));
    vFifoWrite(ppdev, ulValue);
}

// Width, depth and height count together: 1600 is large at any depth, 1400 only at 32 bits, and
// 1280 by 1024 at 32 bits but not at 16.
BOOL bLargeMode(PDEV* ppdev) {
    ULONG cx = ppdev->cxScreen;
    return (cx > 1280 && cx != 1400) || (cx == 1280 && ppdev->ulBitCount == 32 && ppdev->cyScreen >= 1024) ||
           (cx == 1400 && ppdev->ulBitCount == 32);
}

DDPIXELFORMAT pfFourCC(DWORD dwFourCC, DWORD cBits) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_FOURCC | DDPF_YUV;
    pf.dwFourCC = dwFourCC;
    pf.dwYUVBitCount = cBits;
    return pf;
}

// Buffers take the picture's own size as surface size; cj is the byte count reported beside it.
DDMCCOMPBUFFERINFO entry(const DD_GETMOCOMPCOMPBUFFDATA* pd, ULONG cBuffers, ULONG cj, DWORD dwFourCC, DWORD cBits) {
    DDMCCOMPBUFFERINFO e{};
    e.dwNumCompBuffers = cBuffers;
    e.dwWidthToCreate = pd->dwWidth;
    e.dwHeightToCreate = pd->dwHeight;
    e.dwBytesToAllocate = cj;
    e.ddCompCaps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_OVERLAY;
    e.ddPixelFormat = pfFourCC(dwFourCC, cBits);
    return e;
}

// ---- the callbacks

DWORD APIENTRY GetMoCompGuids(PDD_GETMOCOMPGUIDSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    if (bIga2Active(ppdev)) {
        pd->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!pd->lpGuids) {
        pd->dwNumGuids = 5;
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG f = ppdev->ulFamilyId;
    BOOL bScaled = f == kFamily7F03 || f == FAMILY_7F05 || f == kFamily7F06 || f == kFamily7F07;
    BOOL bNone = (bScaled && bLargeMode(ppdev)) || (ppdev->flModeAttributes & 0x80000000u) ||
                 (f == FAMILY_7F05 && ppdev->cjVideoMemory <= (4u << 20));
    const GUID* apg[3] = {&DXVA_ModeMPEG2_C, &DXVA_ModeMPEG2_A, &DXVA_ModeMPEG2_D};
    // The list is cut from its end, so a chip with 8 MB or less loses the last entry,
    // DXVA_ModeMPEG2_D.
    DWORD cOffered = bNone ? 0 : (f == kFamily7F03 || f == kFamily7F07) && ppdev->cjVideoMemory <= (8u << 20) ? 2 : 3;
    // The list holds what the caller sized it for.
    DWORD c = std::min(cOffered, pd->dwNumGuids);
    for (DWORD i = 0; i < c; ++i) pd->lpGuids[i] = *apg[i];
    pd->dwNumGuids = c;
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// More than a query: it sets the mode the later callbacks go by, even when the caller passes no
// list and wants the count alone.
DWORD APIENTRY GetMoCompFormats(PDD_GETMOCOMPFORMATSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    BOOL bPrivate = bPrivateGuid(pd->lpGuid);
    ppdev->pShared->ulMoCompMode = bPrivate ? MC_MODE_PRIVATE : MC_MODE_DXVA;
    // The decoder has chosen: its uncompressed surfaces are output frames from now on.
    ppdev->mc.bActive = TRUE;
    // Has to be read before dwNumFormats is overwritten with the answer, or a list with no room
    // would be written to.
    BOOL bRoom = pd->dwNumFormats >= 1;
    pd->dwNumFormats = 1;
    if (pd->lpFormats && bRoom) {
        pd->lpFormats[0] = pfFourCC(bPrivate ? DECSURF_MCUN : DECSURF_YUY2, 16);
        if (!bPrivate) ppdev->mc.bYuy2Output = TRUE;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// The result starts as E_INVALIDARG, and every early return relies on that. A type count of zero
// is replaced by the right one; a null list yields the count without the entries.
DWORD APIENTRY GetMoCompBuffInfo(PDD_GETMOCOMPCOMPBUFFDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    ULONG mode = ulMode(ppdev);
    BOOL bPrivate = bPrivateGuid(pd->lpGuid);
    pd->ddRVal = E_INVALIDARG;
    if (mode == MC_MODE_DXVA) {
        if (pd->dwNumTypesCompBuffs == 0) pd->dwNumTypesCompBuffs = kBufferTypes;
        if (pd->dwNumTypesCompBuffs != kBufferTypes) {
            ++gMcState.cRefused;
            return DDHAL_DRIVER_HANDLED;
        }
        if (pd->lpCompBuffInfo) {
            // A height of 480 gives 1036800 bytes, every other height, 576 for instance, 1244160.
            ULONG cjFrame = pd->dwHeight == 480 ? 1036800 : 1244160;
            gMcState.cjFrameBuffer = cjFrame;
            DDMCCOMPBUFFERINFO* t = pd->lpCompBuffInfo;
            // The list index is the buffer type. Types not filled in below stay all zero, which
            // reports no buffers for them.
            for (ULONG i = 0; i < kBufferTypes; ++i) t[i] = {};
            t[1] = entry(pd, 1, 44, DECSURF_MCBB, 8);
            t[2] = entry(pd, 1, cjFrame, DECSURF_MCQ7, 8);
            t[3] = entry(pd, 1, cjFrame, DECSURF_MCB2, 16);
            t[8] = entry(pd, 1, kBig, DECSURF_MCBB, 8);
            t[9] = entry(pd, 1, kBig, DECSURF_MCSP, 8);
            t[13] = entry(pd, 1, kBig, DECSURF_MCBB, 8);
        }
        pd->ddRVal = DD_OK;
    } else if (mode == MC_MODE_PRIVATE && bPrivate) {
        if (pd->dwNumTypesCompBuffs == 0) pd->dwNumTypesCompBuffs = kPrivateTypes;
        // A list shorter than two entries is refused before anything is written into it.
        if (pd->lpCompBuffInfo && pd->dwNumTypesCompBuffs < kPrivateTypes) return DDHAL_DRIVER_HANDLED;
        if (pd->lpCompBuffInfo) {
            pd->lpCompBuffInfo[0] = entry(pd, 4, kBig, DECSURF_MCQ7, 16);
            pd->lpCompBuffInfo[1] = entry(pd, 1, kBig, DECSURF_MCSP, 16);
        }
        pd->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetInternalMoCompInfo(PDD_GETINTERNALMOCOMPDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    ULONG mode = ulMode(ppdev);
    BOOL bPrivate = bPrivateGuid(pd->lpGuid);
    pd->dwScratchMemAlloc = 0;
    pd->ddRVal = mode == MC_MODE_DXVA || (mode == MC_MODE_PRIVATE && bPrivate) ? DD_OK : E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
}

// Clears the destinations of the outputs that exist and puts the order table back to 0, 1, 2 and
// so on, so nothing of an earlier decoder's pictures carries over.
DWORD APIENTRY CreateMoComp(PDD_CREATEMOCOMPDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    MOCOMPWORDS& m = ppdev->mc;
    MOCOMPSTATE& s = gMcState;
    if (ulMode(ppdev) == MC_MODE_DXVA) {
        m.bYuy2Output = FALSE;
        if (pd->dwDataSize != kConnectBytes) {
            pd->ddRVal = E_INVALIDARG;
            return DDHAL_DRIVER_NOTHANDLED;
        }
    }
    if (ppdev->ulFamilyId != FAMILY_7F05) std::memset(m.aulCounters, 0, sizeof m.aulCounters);
    for (ULONG i = 0; i < std::min<ULONG>(m.cMcun, MC_MAX_OUTPUTS); ++i) s.aDest[i] = {};
    for (ULONG i = 0; i < MC_MAX_OUTPUTS; ++i) s.aulOrder[i][0] = i, s.aulOrder[i][1] = 0;
    // Opens the way for bMoCompReady and at the same time makes hrCreateMoCompSurface refuse
    // further surfaces.
    gMoComp.bObject = TRUE;
    if (bEngineControlChip(ppdev)) vEngineControl(ppdev, 0x3F01);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Clearing bObject stops new pictures and lets surfaces be created again. Surfaces that exist are
// left to their own destroy calls.
DWORD APIENTRY DestroyMoComp(PDD_DESTROYMOCOMPDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpMoComp);
    gMoComp.bObject = FALSE;
    vFreeOutputFrames(ppdev);
    if (bEngineControlChip(ppdev)) vEngineControl(ppdev, 0x3B01);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY BeginMoCompFrame(PDD_BEGINMOCOMPFRAMEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpMoComp);
    MOCOMPWORDS& m = ppdev->mc;
    if (!bMoCompReady(ppdev)) {
        pd->ddRVal = kNotReady;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG mode = ulMode(ppdev);
    if (m.bAgpPresent && m.cMcun) {
        // In DXVA the begin call carries just a two-byte index and expects no output; the index
        // ties the destination surface to a slot that EndMoCompFrame later marks done.
        if (mode == MC_MODE_DXVA && !pd->lpOutputData && pd->dwInputDataSize == 2 && pd->lpInputData && pd->lpDestSurface) {
            USHORT i;
            std::memcpy(&i, pd->lpInputData, 2);
            // The bound is the number of outputs, capped at the table's size. An index past it
            // stores nothing, though the call still answers DD_OK.
            if (i < std::min<ULONG>(m.cMcun, MC_MAX_OUTPUTS)) {
                gMcState.aDest[i] = {static_cast<ULONG>(pd->lpDestSurface->lpGbl->fpVidMem), pd->lpDestSurface, FALSE};
                gMcState.aulOrder[i][0] = i;
                gMcState.aulOrder[i][1] = 0;
            }
            pd->ddRVal = DD_OK;
            return DDHAL_DRIVER_HANDLED;
        }
        MOCOMPREC* pRec = pMoCompRecord(ppdev);
        if (mode == MC_MODE_PRIVATE && pd->lpInputData && pd->dwInputDataSize >= 12 && pRec) {
            ULONG cy, cx;
            // The height is the second word of the input and the width the third, which is why at
            // least 12 bytes are required. They are copied out byte by byte, since the input need
            // not be aligned.
            std::memcpy(&cy, static_cast<const BYTE*>(pd->lpInputData) + 4, 4);
            std::memcpy(&cx, static_cast<const BYTE*>(pd->lpInputData) + 8, 4);
            // The output frames are remade only when the size changes, so a run of equal pictures
            // allocates once.
            if (cx != gMcState.cxOutput || cy != gMcState.cyOutput) {
                HRESULT hr = hrMakeOutputFrames(ppdev, cx, cy);
                if (hr != DD_OK) {
                    pd->ddRVal = hr;
                    return DDHAL_DRIVER_HANDLED;
                }
            }
            if (pd->lpOutputData && pd->lpDestSurface) {
                // fpVidMem of an output is an offset, and the screen base turns it into a CPU
                // address. The record goes back to the caller only if its buffer can hold all of
                // it.
                pRec->ulDestination = static_cast<ULONG>(pd->lpDestSurface->lpGbl->fpVidMem) + ulAddr(m.pjScreenCopy);
                if (pd->dwOutputDataSize >= sizeof(MOCOMPREC)) std::memcpy(pd->lpOutputData, pRec, sizeof(MOCOMPREC));
            }
            pd->ddRVal = DD_OK;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    pd->ddRVal = E_INVALIDARG;
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY EndMoCompFrame(PDD_ENDMOCOMPFRAMEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpMoComp);
    MOCOMPWORDS& m = ppdev->mc;
    ULONG mode = ulMode(ppdev);
    if (mode == MC_MODE_DXVA) {
        // The start value lies above any valid index, so missing or short input falls into the
        // refusal below.
        USHORT i = 0xFFFF;
        if (pd->lpInputData && pd->dwInputDataSize >= 2) std::memcpy(&i, pd->lpInputData, 2);
        if (i < std::min<ULONG>(m.cMcun, MC_MAX_OUTPUTS)) {
            gMcState.aDest[i].bDone = TRUE;
            pd->ddRVal = DD_OK;
        } else {
            pd->ddRVal = E_INVALIDARG;
        }
        return DDHAL_DRIVER_HANDLED;
    }
    MOCOMPREC* pRec = pMoCompRecord(ppdev);
    if (mode == MC_MODE_PRIVATE && pd->lpInputData && pd->dwInputDataSize >= sizeof(MOCOMPREC) && m.bAgpPresent && m.cMcun &&
        pRec) {
        // The decoder's copy names its picture; the lists sent are the ones built here.
        MOCOMPREC image;
        std::memcpy(&image, pd->lpInputData, sizeof image);
        bMoCompSubmitFrame(ppdev, pRec, &image);
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    pd->ddRVal = E_INVALIDARG;
    return DDHAL_DRIVER_NOTHANDLED;
}

// Reads the first buffer of the list and no other. Without frames, outputs or the non-local buffer
// the call is refused before that buffer is touched.
DWORD dwRenderPrivate(PDEV* ppdev, PDD_RENDERMOCOMPDATA pd) {
    MOCOMPWORDS& m = ppdev->mc;
    MOCOMPREC* pRec = pMoCompRecord(ppdev);
    if (!pd->lpBufferInfo || !pd->dwNumBuffers || !m.bAgpPresent || !m.cMcun || !pRec) {
        pd->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    const DDMCBUFFERINFO& b = pd->lpBufferInfo[0];
    const BYTE* pj = pjMoCompBufferData(b, cjMoCompBuffer(b, kBig));
    ULONG cj = pj ? b.dwDataSize : 0;
    // The high half is a record count, the low half the function: 0x00030004 means function 4 with
    // three records.
    ULONG c = pd->dwFunction >> 16, fn = pd->dwFunction & 0xFFFF;
    if (fn == 1) {
        if (cj >= 4) {
            ULONG ulPicture;
            std::memcpy(&ulPicture, pj, 4);
            bMoCompStartPicture(ppdev, ulPicture, pRec);
        }
    } else if (fn == 2 || fn == 4) {
        // Function 2 carries one record whatever the count says; function 4 uses the count, but
        // the loop ends early at the first record that does not fit in cj.
        ULONG n = fn == 2 ? 1 : c;
        // Whole records only: each holds its residuals behind its first eight words.
        for (ULONG i = 0; i < n && (i + 1) * MC_RECORD_DWORDS * 4 <= cj; ++i) {
            const BYTE* pjRec = pj + i * MC_RECORD_DWORDS * 4;
            MCMACROBLOCK mb;
            std::memcpy(&mb, pjRec, sizeof mb);
            // The residuals are not copied; this address points into the caller's buffer, directly
            // behind the header words.
            mb.ulResidual = ulAddr(pjRec + sizeof mb);
            bMoCompMacroblock(ppdev, &mb, pRec, pjRec + MC_RECORD_DWORDS * 4);
        }
    } else if (fn == 5) {
        // Keeps the address rather than the data, so the buffer has to stay in place while the
        // record refers to it.
        if (pj) pRec->ulResidualData = ulAddr(pj);
    } else {
        // Every function number not named above ends the picture.
        bMoCompEndPicture(ppdev, pRec);
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY RenderMoComp(PDD_RENDERMOCOMPDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpMoComp);
    ULONG mode = ulMode(ppdev);
    if (mode == MC_MODE_PRIVATE) return dwRenderPrivate(ppdev, pd);
    if (mode == MC_MODE_DXVA) return hrMoCompRenderDxva(ppdev, pd);
    pd->ddRVal = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
}

// Its own block: the video-port colour stub writes where this block has no answer word.
DWORD APIENTRY QueryMoCompStatus(PDD_QUERYMOCOMPSTATUSDATA pd) {
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

}  // namespace

// ---- the three output frames the overlay scans

VOID vFreeOutputFrames(PDEV* ppdev) {
    for (MCNODE& n : gMcState.aOutput) {
        if (n.poh) pOffscreenFree(ppdev, n.poh);
        if (n.pRecord) EngFreeMem(n.pRecord);
        n = {};
    }
    gMcState.cxOutput = gMcState.cyOutput = 0;
}

// The old frames go first, so their heap space can serve the new ones; after a failure there are
// none at all.
HRESULT hrMakeOutputFrames(PDEV* ppdev, ULONG cx, ULONG cy) {
    MOCOMPSTATE& s = gMcState;
    vFreeOutputFrames(ppdev);
    // Sizes past what a heap node can be are refused as a frame that does not fit.
    if (!cx || !cy || cx > 2048 || cy > 2048) return E_INVALIDARG;
    ULONG w64 = (cx + 63) & ~63u, cjRow = 2 * w64;
    // For 720 by 480 the row is 1536 bytes. 480 lines plus 2047 bytes for moving the start to a
    // boundary make 481 lines, and 16 more give 497.
    ULONG cyLines = (cjRow * ((std::max<ULONG>(256, cy) + 15) & ~15u) + 2047) / cjRow + 16;
    for (MCNODE& n : s.aOutput) {
        HEAPNODE* poh = pAllocOffscreen(ppdev, cjRow / ppdev->cjPelSize, cyLines, HEAP_VIDEO, ppdev->pjScreen);
        // The decoder reaches only the lower 8 MB.
        if (poh && poh->ulOffset + poh->cjSize >= 0x800000) {
            pOffscreenFree(ppdev, poh);
            poh = nullptr;
        }
        auto* p = poh ? static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, kOutputRecordBytes, ALLOC_TAG)) : nullptr;
        if (!p) {
            if (poh) pOffscreenFree(ppdev, poh);
            vFreeOutputFrames(ppdev);
            return E_INVALIDARG;
        }
        p->poh = poh;
        // The node's offset counts from the start of video memory while pjScreen points at the
        // primary, so the primary's own offset is taken off.
        ULONG ulCpu = ulAddr(ppdev->pjScreen) + poh->ulOffset - ppdev->ulPrimaryOffset;
        n = {poh, p, ulCpu, (ulCpu + 2047) & ~2047u};
        // Clears from the aligned start, so the gap in front of it must be subtracted to stay
        // inside the node.
        std::memset(poh->pvCpu, 0, poh->cjSize - (poh->ulAlignedOffset - poh->ulOffset));
    }
    s.cxOutput = cx;
    s.cyOutput = cy;
    s.ulOutputUnits = w64 / 64;
    s.ulOutputWord = w64 / 64 * 4 - 135;
    return DD_OK;
}


// The size comes from the surface, not from what the caller claims: its user memory if it has any,
// otherwise pitch times height. A negative pitch counts as zero, and cjType caps the result.
ULONG cjMoCompBuffer(const DDMCBUFFERINFO& b, ULONG cjType) {
    if (!b.lpCompSurface || !b.lpCompSurface->lpGbl) return 0;
    const DD_SURFACE_GLOBAL* pGbl = b.lpCompSurface->lpGbl;
    ULONG cj = pGbl->dwUserMemSize ? pGbl->dwUserMemSize : static_cast<ULONG>(std::max<LONG>(pGbl->lPitch, 0)) * pGbl->wHeight;
    return std::min(cj, cjType);
}

BOOL bMoCompReady(PDEV* ppdev) { return gMoComp.bObject && ppdev->mc.bActive; }

// Both tests are needed, because pulRecord stays set after the last "MCQ7" has taken the frames
// with it.
MOCOMPREC* pMoCompRecord(PDEV* ppdev) {
    return ppdev->mc.pulRecord && gMoComp.bFrames ? reinterpret_cast<MOCOMPREC*>(ppdev->mc.pulRecord) : nullptr;
}

VOID vFillMoCompCallbacks(DD_MOTIONCOMPCALLBACKS* pcb) {
    *pcb = {};
    pcb->dwSize = sizeof *pcb;
    // Ten bits for the ten callbacks below; an added or removed callback needs its bit changed as
    // well.
    pcb->dwFlags = 0x3FF;
    pcb->GetMoCompGuids = GetMoCompGuids;
    pcb->GetMoCompFormats = GetMoCompFormats;
    pcb->CreateMoComp = CreateMoComp;
    pcb->GetMoCompBuffInfo = GetMoCompBuffInfo;
    pcb->GetInternalMoCompInfo = GetInternalMoCompInfo;
    pcb->BeginMoCompFrame = BeginMoCompFrame;
    pcb->EndMoCompFrame = EndMoCompFrame;
    pcb->RenderMoComp = RenderMoComp;
    pcb->QueryMoCompStatus = QueryMoCompStatus;
    pcb->DestroyMoComp = DestroyMoComp;
}
