// An overlay's video-memory copy: the 3D engine copies the overlay's image (from video memory, or
// through the AGP aperture for a non-local overlay) into the copy the stream shows, shrinking it to
// the stream's window on the way, in bands the engine's line buffer can take.
#include <algorithm>

#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/memory/heap.h"

namespace {

constexpr ULONG kEnlargeX = 0x100000, kEnlargeY = 0x80000, kOneField = 0xC0;
constexpr ULONG kFormatYuy2 = 0x2800000, kFormat565 = 0x5000000, kFormat32 = 0x7800000, kFormatKept = 0x87800000;
constexpr ULONG kAgpFetch = 3;

// The copy's parameter block, in the order the engine's registers take it below.
struct COPYPARAMS {
    ULONG aul[19];
};

VOID vScaleFactors(COPYPARAMS& p, ULONG sw, ULONG sh, ULONG dw, ULONG dh) {
    auto factor = [](ULONG s, ULONG d, ULONG* pul) {
        if (s < d) {
            *pul = s * 65536 / d;
            return TRUE;
        }
        *pul = (s * 4096 + d - 1) / d | ((d * 256 / s) & 0x1FF) << 16;
        return FALSE;
    };
    p.aul[18] &= ~(kEnlargeX | kEnlargeY);
    if (factor(sw, dw, &p.aul[12])) p.aul[18] |= kEnlargeX;
    if (factor(sh, dh, &p.aul[13])) p.aul[18] |= kEnlargeY;
}

VOID vWriteCopyProgram(PDEV* ppdev, const COPYPARAMS& p) {
    const ULONG* b = p.aul;
    const ULONG aul[] = {0x960100D0, b[7],
                         0x960700D9, b[2], b[6], b[3], b[4], b[5], ((b[0] & 0x10000) | 0xE00000) >> 8, b[8],
                         0x960200E2, b[9], b[10],
                         0x96010063, b[15],
                         0x96010066, b[16],
                         0x96070069, b[11], b[12], b[13], b[14], b[17], 0, b[18],
                         0x920100D3, 0x55DB1,
                         0xB0000000};
    for (ULONG ul : aul) vFifoWrite(ppdev, ul);
}

// The surface's image (in its node or AGP pages) and its video copy hold its pitch times its height.
BOOL bCopyFits(const SURFPRIV* p, const DD_SURFACE_GLOBAL* pGbl) {
    ULONGLONG cj = ULONGLONG{static_cast<ULONG>(pGbl->lPitch)} * pGbl->wHeight;
    ULONGLONG cjSource = (p->flKind & KIND_NONLOCAL) ? ULONGLONG{p->aulAgpBlock[AGP_BLOCK_PAGES]} * 4096
                         : p->poh                    ? ULONGLONG{p->poh->lDelta} * p->poh->cy
                                                     : 0;
    const HEAPNODE* pCopy = p->pohVideoCopy;
    return pGbl->lPitch > 0 && pCopy && cj <= cjSource && cj <= ULONGLONG{pCopy->lDelta} * pCopy->cy;
}

// One copy program a band, each band of the engine's line buffer starting where the one before
// left the source, at its carried fraction.
VOID vCopyBands(PDEV* ppdev, COPYPARAMS c, ULONG ulSource, ULONG ulDest, ULONG sw, ULONG dw, ULONG sh, ULONG dh, ULONG b,
                ULONG limit, ULONG ulSourceWord) {
    ULONG x = 0, ulCarry = 0, swLeft = sw, dwLeft = dw;
    for (;;) {
        BOOL bSplit = dwLeft > limit && sh > dh;
        ULONG cxBand = bSplit ? limit - 16 : dwLeft;
        ULONG f = bSplit ? (c.aul[12] & 0xFFFF) * (limit - 16) : 0;
        ULONG cxBandSource = bSplit ? (f + 0xFFF) >> 12 : swLeft;
        ULONG swNext = bSplit ? swLeft - (f >> 12) : 0;
        ULONG ulLow;
        if (b == 4) {
            c.aul[18] = kFormat32;
            ulLow = ((x & 1) << 13 | ((cxBandSource + x - 1) & 1)) << 1 | ((cxBandSource - 1) & ~1u) << 1;
        } else {
            ulLow = (((x & 2) << 13 | (cxBandSource - 1)) & ~3u) | ((cxBandSource + x - 1) & 2);
            c.aul[18] |= ((cxBandSource + x - 1 == 0 ? 1 : 0) | (x & 1) << 2) << 16;
        }
        c.aul[15] = (ulSourceWord & 0xFFFF0000) | (ulLow & 0xFFFF);
        c.aul[18] |= (ulCarry & 0x7F) << 8;
        c.aul[8] = (cxBand - 1) << 16 | (dh - 1);
        c.aul[14] = (dh - 1) << 16 | (cxBand - 1);
        c.aul[9] = ulDest;
        c.aul[16] = ulSource;
        vFifoReserve(ppdev, 0x809F);
        vFifoWrite(ppdev, 0xC0F60000);
        vWriteCopyProgram(ppdev, c);
        if (!bSplit) break;
        ulCarry += (f >> 5) & 0x7F;
        if (f & 0xFFF) --cxBandSource;
        ulSource += ((cxBandSource + x) * b) & ~7u;
        ulDest += cxBand * b;
        x = (x + swNext) & 0xF;
        swLeft = swNext;
        dwLeft -= limit - 16;
        ulSourceWord &= 0xFFFF0000;
        c.aul[18] &= kFormatKept;
    }
}

}  // namespace

VOID vCopyOverlayToVideo(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl) {
    SURFPRIV* p = pLcl && pLcl->lpGbl ? pPriv(pLcl) : nullptr;
    if (!p || !(p->flKind & KIND_VIDEO_COPY)) return;
    const DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    const STREAMREC& s = ppdev->aStream[0];
    // The stream's source rectangle is another surface's after a flip between surfaces that are no
    // chain: the engine is only sent a copy that stays inside this surface and its video copy.
    if (!bRectInside(s.rcSource, pGbl) || !bCopyFits(p, pGbl)) return;
    ULONG sw = static_cast<ULONG>(s.rcSource.right - s.rcSource.left), sh = static_cast<ULONG>(s.rcSource.bottom - s.rcSource.top);
    ULONG dw = s.cxDest + 1, dh = s.cyDest + 1;
    if (sw < 16 || dw < 16) sw = dw = 16;
    else dw = std::min(dw, sw);
    dh = std::min(dh, sh);

    COPYPARAMS c{};
    ULONG ulSource = ((p->flKind & KIND_NONLOCAL) ? p->ulAgpDeviceCopy | kAgpFetch : static_cast<ULONG>(pGbl->fpVidMem)) + s.ulStartOffset;
    ULONG ulDest = p->ulVideoCopyOffset + s.ulStartOffset;
    ULONG lPitch = static_cast<ULONG>(pGbl->lPitch), lSourcePitch = lPitch;
    const DDPIXELFORMAT& pf = pGbl->ddpfSurface;
    BOOL bFourCC = (pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (pf.dwFlags & DDPF_FOURCC);
    BOOL b565 = !bFourCC && (pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) ? pf.dwRGBBitCount == 16 && pf.dwRBitMask == 0xF800 &&
                                                                              pf.dwGBitMask == 0x7E0 && pf.dwBBitMask == 0x1F
                                                                        : !bFourCC && ppdev->cjPelSize == 2;
    ULONG ulFormat = bFourCC ? kFormatYuy2 : b565 ? kFormat565 : kFormat32;
    ULONG b = ulFormat == kFormat32 ? 4 : 2, limit = bFourCC ? 810 : 540;
    if (ULONGLONG{pGbl->wWidth} * b > lPitch) return;
    ULONG ulSourceWord = (pGbl->wHeight - 1u) << 16;
    const ULONG flFields = STREAM_BOB | STREAM_INTERLEAVED;
    BOOL bInterleaved = (ppdev->usStreamState & flFields) == flFields;
    if (bInterleaved) {
        sh /= 2;
        dh /= 2;
        if (!sh || !dh) return;
        ulSourceWord = (sh - 1) << 16;
        lSourcePitch *= 2;
    }
    // The copy's rows lie as the surface's: the stream fetches it at the surface's pitch.
    ULONG cxPitch = (bInterleaved ? 2 * lPitch : lPitch) / b;
    ULONG ulPitchWord = b == 2 ? ((cxPitch + 15) & ~15u) | 0x100000 : ((cxPitch + 7) & ~7u) | 0x200000;
    c.aul[18] = ulFormat;
    vScaleFactors(c, sw, sh, dw, dh);
    if (bFourCC && (dw & 1)) {
        ++dw;
        ULONG t = ((c.aul[12] & 0xFFFF) * dw + 0xFFF) >> 12;
        if (t <= cxPitch) sw = t;
        else vScaleFactors(c, sw, sh, dw, dh);
    }
    if (dw > cxPitch || sw > cxPitch) return;
    if (p->flKind & KIND_ONE_FIELD) c.aul[18] |= kOneField;

    c.aul[3] = 0x20001000;
    c.aul[4] = 0x4FFF3FFF;
    c.aul[5] = 0xD000A000;
    c.aul[6] = 0x470000;
    c.aul[10] = ulPitchWord;
    c.aul[17] = lSourcePitch;
    // Bob with interleaved fields shows one field of the copy at a time: each field is shrunk on its
    // own into its lines of the copy, both of them unless the copy is for the one field a flip shows.
    BOOL bOneField = bInterleaved && (p->flKind & KIND_ONE_FIELD);
    for (ULONG ulField = bOneField ? 1 : 0; ulField < (bInterleaved ? 2u : 1u); ++ulField) {
        ULONG ulLine = bInterleaved ? ulField * lPitch : 0;
        vCopyBands(ppdev, c, ulSource + ulLine, ulDest + ulLine, sw, dw, sh, dh, b, limit, ulSourceWord);
    }
    p->flKind |= KIND_COPY_CURRENT;
}
