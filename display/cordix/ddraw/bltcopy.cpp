// The source-copy worker: system memory to video memory by host data, video to video by the 2D
// engine (with keys) or the 3D engine (stretches), Z buffers and CPU-written AGP surfaces by the CPU.
#include <algorithm>
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/textile.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"

namespace {

constexpr ULONG kHostChunkBytes = 65464;  // pixel bytes one host-data chunk may carry
constexpr ULONG kHostHeaderDwords = 18;

template <typename T>
T* ptrOf(ULONG_PTR ul) { return reinterpret_cast<T*>(ul); }

BOOL bZBuffer(const HSLSURFDESC& d) { return (d.dwCaps & DDSCAPS_ZBUFFER) || (d.pddpf && bIsOGLZ(*d.pddpf)); }
BOOL bPlanar(ULONG ulDatatype) { return ulDatatype == 16 || ulDatatype == 17; }
BOOL bYuv(ULONG ulDatatype) { return ulDatatype == 11 || ulDatatype == 12 || bPlanar(ulDatatype); }

// Pixel formats that take a destination key: palettized or RGB (or the OpenGL back buffer) of 8, 16 or 32 bits.
BOOL bTakesDestKey(const DDPIXELFORMAT& pf) {
    const BOOL bKind = (pf.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_RGB)) || bIsFourCC(pf, fcc('O', 'G', 'L', 'B'));
    return bKind && (pf.dwRGBBitCount == 8 || pf.dwRGBBitCount == 16 || pf.dwRGBBitCount == 32);
}

BOOL bSameCHOverlap(const CH* pchS, const RECTL& s, const CH* pchD, const RECTL& d) {
    return pchS == pchD && s.left < d.right && d.left < s.right && s.top < d.bottom && d.top < s.bottom;
}

VOID vSubmit(PDEV* ppdev, CH* pchSrc, CH* pchDst, ULONG* pStart, ULONG* pEnd) {
    vDdCommitPackets(pchSrc, pchDst, ppdev, static_cast<ULONG>(pEnd - pStart), &pStart);
}

// One 2D copy of equal size, keys as the bits say; the register form for pitches below `lNarrow`.
BOOL bPlainCopy(PDEV* ppdev, CH* pchS, CH* pchD, const RECTL& s, const RECTL& d, LONG cy, ULONG ulColor, ULONG fl,
                ULONG ulSrcKey, ULONG ulDstKey, ULONG lNarrow = 64) {
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, REGBLT_PACKET_DWORDS, &pStart);
    if (!p) return FALSE;
    p = pBuild2DCopy(pchS, pchD, s, d, cy, ulColor, fl, ulSrcKey, ulDstKey, lNarrow, p);
    vSubmit(ppdev, pchS, pchD, pStart, p);
    return TRUE;
}

// Palettized surfaces are sampled and drawn as 8-bit data: the indices are copied, not looked up.
// So are DXT blocks, as bytes.
ULONG ul3DDatatype(ULONG ulDatatype) { return ulDatatype == 2 || bIsDXTDatatype(ulDatatype) ? 7 : ulDatatype; }

// The textured copy's 20 parameters, cut to the destination rectangle.
VOID vTexCopyParams(const CH* pchS, const CH* pchD, const RECTL& s, const RECTL& d, ULONG fl, ULONG (&P)[20]) {
    ULONG cxS, cyS, cxD, cyD;
    vEngineSize(pchS, &cxS, &cyS);
    vEngineSize(pchD, &cxD, &cyD);
    const ULONG aul[20] = {pchS->ulChipAddress, pchS->lPitch, cxS, cyS, ulDatatypeToTextureFormat(ul3DDatatype(pchS->ulDatatype)),
                           static_cast<ULONG>(s.left), static_cast<ULONG>(s.top), static_cast<ULONG>(s.right),
                           static_cast<ULONG>(s.bottom), pchD->ulChipAddress, pchD->lPitchPixels, cxD, cyD,
                           ulDatatypeToColorFormat(ul3DDatatype(pchD->ulDatatype)), static_cast<ULONG>(d.left),
                           static_cast<ULONG>(d.top), static_cast<ULONG>(d.right), static_cast<ULONG>(d.bottom),
                           fl & ~ULONG((pchS->flags & CH_SUPERSAMPLE ? 0 : BLT_BASE) | BLT_DST_KEY), 0};
    std::memcpy(P, aul, sizeof aul);
}

// One textured copy through the 3D engine, cut to the destination rectangle.
BOOL bTexturedCopy(PDEV* ppdev, CH* pchS, CH* pchD, const RECTL& s, const RECTL& d, ULONG fl) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    ULONG P[20];
    vTexCopyParams(pchS, pchD, s, d, fl, P);
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, TEXSCISSOR_DWORDS + pdd->cdwTexCopyPacket, &pStart);
    if (!p) return FALSE;
    p = pWriteTexScissor(d, p);
    p = pdd->pfnTexCopyPacket(P, p);
    vSubmit(ppdev, pchS, pchD, pStart, p);
    return TRUE;
}


// One converting copy from the planes of a planar YUV source, cut to the destination rectangle.
BOOL bYuvTexCopy(PDEV* ppdev, CH* pchS, DWORD dwFourCC, CH* pchD, const RECTL& s, const RECTL& d, ULONG fl) {
    PLANE aPlane[3];
    for (ULONG k = 0; k < 3; ++k) vPlaneOf(pchS, dwFourCC, k, &aPlane[k]);
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, TEXSCISSOR_DWORDS + YUVTEXBLT_PACKET_DWORDS, &pStart);
    if (!p) return FALSE;
    p = pBuildYUVTexBltPacket(aPlane, s, pchD, d, fl & ~ULONG(BLT_BASE | BLT_DST_KEY), 0, dwFourCC, pWriteTexScissor(d, p));
    vSubmit(ppdev, pchS, pchD, pStart, p);
    return TRUE;
}

// A temporary surface in the destination's format for a keyed or overlapping stretch: its rows as
// wide as the rectangle rounded up to 64 pixels (256 for a macro-tiled source), 4 KB aligned.
CH* ulAllocBridgeCH(PDEV* ppdev, const CH* pchD, LONG cx, LONG cy, BOOL bSrcMacro) {
    const ULONG ulAlign = bSrcMacro ? 256 : 64;
    const ULONG cxBridge = (static_cast<ULONG>(cx) + ulAlign - 1) & ~(ulAlign - 1);
    const ULONG lPitch = cxBridge * pchD->cjPixel, cj = lPitch * static_cast<ULONG>(cy);
    CH* pch = AllocCH(&ppdev->heapLocal, CH_FIXED | CH_NEVERTILE, lPitch, 0xFFF, cj + 4096 + 4096, cj + 4096);
    if (!pch) return nullptr;
    pch->cx = cxBridge;
    pch->cy = static_cast<ULONG>(cy);
    pch->cjPixel = pchD->cjPixel;
    pch->lPitch = lPitch;
    pch->lPitchPixels = cxBridge;
    pch->ulDatatype = bIsDXTDatatype(pchD->ulDatatype) ? 7 : pchD->ulDatatype;  // DXT blocks held as bytes
    vProgramCHPitchOffset(pch);
    return pch;
}

// The stretch drawn into the bridge by the 3D engine, then copied to the destination by the 2D engine
// with the keys; the bridge goes once the destination is done.
BOOL bBridgedStretch(PDEV* ppdev, CH* pchS, CH* pchD, const RECTL& s, const RECTL& d, ULONG fl, ULONG ulSrcKey, ULONG ulDstKey,
                     DWORD dwSrcFourCC = 0) {
    const LONG cx = d.right - d.left, cy = d.bottom - d.top;
    CH* pchB = ulAllocBridgeCH(ppdev, pchD, cx, cy, (fl & BLT_SRC_MACRO) != 0);
    if (!pchB) return FALSE;
    const RECTL b{0, 0, cx, cy};
    const ULONG flB = fl & ~ULONG(BLT_SRC_KEY | BLT_DST_KEY | BLT_DST_MACRO | BLT_DST_MICRO);
    const BOOL bPlanarSrc = pchS->ulDatatype == 16 || pchS->ulDatatype == 17;
    const BOOL bDrawn = (bPlanarSrc ? bYuvTexCopy(ppdev, pchS, dwSrcFourCC, pchB, s, b, flB) : bTexturedCopy(ppdev, pchS, pchB, s, b, flB)) &&
                        bPlainCopy(ppdev, pchB, pchD, RECTL{0, 0, cx, cy}, d, cy, ulColorClassOfCH(pchD) | 0x3000,
                                   fl & ~ULONG(BLT_SRC_MACRO | BLT_SRC_MICRO), ulSrcKey, ulDstKey, 65);
    vDdWaitForIdle(ppdev);
    FreeCH(pchB);
    return bDrawn;
}

// The texture and colour formats the 3D engine copies between without conversion.
BOOL bIsBltFormatPairSupported(const CH* pchS, const CH* pchD) {
    const ULONG ul = pchS->ulDatatype;
    const BOOL bRGB = pchD->ulDatatype == 3 || pchD->ulDatatype == 4 || pchD->ulDatatype == 6;
    // YUV is converted to RGB on the way.
    if ((ul == 11 || ul == 12 || ul == 16 || ul == 17) && bRGB) return TRUE;
    return ul == pchD->ulDatatype && (ul == 2 || ul == 3 || ul == 4 || ul == 6 || bIsDXTDatatype(ul));
}

// A stretch between planar surfaces: each plane by its own 8-bit textured copy, the chroma planes'
// rectangles scaled down by their FourCCs.
BOOL bPlanarStretch(PDEV* ppdev, CH* pchS, DWORD dwS, CH* pchD, DWORD dwD, const RECTL& s, const RECTL& d) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, 3 * (TEXSCISSOR_DWORDS + pdd->cdwTexCopyPacket), &pStart);
    if (!p) return FALSE;
    for (ULONG k = 0; k < 3; ++k) {
        PLANE ps, pd;
        vPlaneOf(pchS, dwS, k, &ps);
        vPlaneOf(pchD, dwD, k, &pd);
        auto chroma = [k](const RECTL& r, DWORD dw) {
            return k ? RECTL{lChromaCoord(r.left, dw), lChromaCoord(r.top, dw), lChromaCoord(r.right, dw), lChromaCoord(r.bottom, dw)} : r;
        };
        const RECTL rs = chroma(s, dwS), rd = chroma(d, dwD);
        if (rs.left >= rs.right || rs.top >= rs.bottom || rd.left >= rd.right || rd.top >= rd.bottom) continue;
        const ULONG P[20] = {ps.ulAddress, ps.lPitch, ps.cx, ps.cy, ulDatatypeToTextureFormat(9),
                             static_cast<ULONG>(rs.left), static_cast<ULONG>(rs.top), static_cast<ULONG>(rs.right),
                             static_cast<ULONG>(rs.bottom), pd.ulAddress, pd.lPitch, pd.cx, pd.cy, 0x2400,
                             static_cast<ULONG>(rd.left), static_cast<ULONG>(rd.top), static_cast<ULONG>(rd.right),
                             static_cast<ULONG>(rd.bottom), 0, 0};
        p = pdd->pfnTexCopyPacket(P, pWriteTexScissor(rd, p));
    }
    vSubmit(ppdev, pchS, pchD, pStart, p);
    return TRUE;
}

// A reduction of more than 2.5 times in either direction.
BOOL bShrinkBeyondLimit(const RECTL& s, const RECTL& d) {
    return (s.right - s.left) * 2 > (d.right - d.left) * 5 || (s.bottom - s.top) * 2 > (d.bottom - d.top) * 5;
}

// A large reduction in two textured copies through a bridge of half the source rectangle, so that
// point sampling skips fewer source pixels; FALSE when no bridge can be had.
BOOL bTwoPassShrink(PDEV* ppdev, CH* pchS, CH* pchD, const RECTL& s, const RECTL& d, ULONG fl) {
    const LONG cx = std::max((s.right - s.left) / 2, 1L), cy = std::max((s.bottom - s.top) / 2, 1L);
    CH* pchB = ulAllocBridgeCH(ppdev, pchD, cx, cy, (fl & BLT_SRC_MACRO) != 0);
    if (!pchB) return FALSE;
    DDPDEV* pdd = ppdev->pDirectDraw;
    const RECTL b{0, 0, cx, cy};
    ULONG P1[20], P2[20];
    vTexCopyParams(pchS, pchB, s, b, fl & ~ULONG(BLT_DST_MACRO | BLT_DST_MICRO), P1);
    vTexCopyParams(pchB, pchD, b, d, fl & ~ULONG(BLT_SRC_MACRO | BLT_SRC_MICRO | BLT_SRC_ALPHA | BLT_YUV_TO_RGB), P2);
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, 2 * (TEXSCISSOR_DWORDS + pdd->cdwTexCopyPacket) + 2, &pStart);
    if (p) {
        p = pdd->pfnTexCopyPacket(P1, pWriteTexScissor(b, p));
        *p++ = 0x000005C8, *p++ = 0x20000;  // the second copy reads what the first wrote
        p = pdd->pfnTexCopyPacket(P2, pWriteTexScissor(d, p));
        vSubmit(ppdev, pchS, pchD, pStart, p);
    }
    vDdWaitForIdle(ppdev);
    FreeCH(pchB);
    return p != nullptr;
}

BOOL bSrcCopyBltAccel(PDEV* ppdev, HSLSURFDESC* pS, HSLSURFDESC* pD, DD_BLTDATA* lpBlt) {
    CH* pchS = pS->pch;
    CH* pchD = pD->pch;
    const RECTL& s = lpBlt->rSrc;
    const RECTL& d = lpBlt->rDest;
    ULONG fl = BLT_BASE, ulSrcKey = 0, ulDstKey = 0;
    if (lpBlt->dwFlags & DDBLT_KEYSRCOVERRIDE) {
        ulSrcKey = lpBlt->bltFX.ddckSrcColorkey.dwColorSpaceLowValue;
        fl |= BLT_SRC_KEY;
    }
    if (lpBlt->dwFlags & DDBLT_KEYDESTOVERRIDE) {
        if (!bTakesDestKey(*pD->pddpf)) {
            lpBlt->ddRVal = E_NOTIMPL;
            return FALSE;
        }
        ulDstKey = lpBlt->bltFX.ddckDestColorkey.dwColorSpaceLowValue;
        fl |= BLT_DST_KEY;
    }
    if (pchS->flags & CH_TILED) fl |= BLT_SRC_MACRO;
    if (pchS->flags & CH_MICROTILED) fl |= BLT_SRC_MICRO;
    if (pchD->flags & CH_TILED) fl |= BLT_DST_MACRO;
    if (pchD->flags & CH_MICROTILED) fl |= BLT_DST_MICRO;
    const LONG cx = d.right - d.left, cy = d.bottom - d.top;
    const BOOL bSameSize = cx == s.right - s.left && cy == s.bottom - s.top;
    const ULONG ulS = pchS->ulDatatype, ulD = pchD->ulDatatype;
    const BOOL bPal8Key = ulD == 2 && (fl & BLT_DST_KEY);
    // Planar surfaces copy as one image only when their planes lie alike.
    const BOOL bSamePlanes = !bPlanar(ulS) || pS->pddpf->dwFourCC == pD->pddpf->dwFourCC;
    if (ulDatatypeTo2DClass(ulS) == ulDatatypeTo2DClass(ulD) && ulS == ulD && bSameSize && !(fl & BLT_SRC_MICRO) && !bPal8Key &&
        bSamePlanes) {
        if (bPlanar(ulS)) {
            // All planes copied as one 8-bit image: the chroma rows follow the luma rows.
            const BOOL bYV12 = bIsFourCC(*pS->pddpf, fcc('Y', 'V', '1', '2'));
            const LONG cRows = bYV12 ? cy * 3 / 2 : cy + cy / 8;
            const LONG cyPlane = static_cast<LONG>(pchS->cy) * (bYV12 ? 3 : 9) / (bYV12 ? 2 : 8);
            if (s.top + cRows > cyPlane || d.top + cRows > static_cast<LONG>(pchD->cy) * (bYV12 ? 3 : 9) / (bYV12 ? 2 : 8)) {
                lpBlt->ddRVal = E_NOTIMPL;
                return FALSE;
            }
            return bPlainCopy(ppdev, pchS, pchD, s, d, cRows, 0x3200, fl & ~ULONG(BLT_SRC_KEY | BLT_DST_KEY), 0, 0);
        }
        return bPlainCopy(ppdev, pchS, pchD, s, d, cy, ulColorClassOfCH(pchS) | 0x3000, fl, ulSrcKey, ulDstKey);
    }
    if (pS->pddpf->dwFlags & DDPF_ALPHAPIXELS) fl |= BLT_SRC_ALPHA;
    if (bYuv(ulS) && !bYuv(ulD)) fl |= BLT_YUV_TO_RGB;
    // Stretches and conversions from packed YUV go through the 3D engine, through a bridge surface when
    // keyed or overlapping (the 2D engine applies the keys); planar YUV is left to the runtime, and a
    // palettized surface is stretched only onto another.
    // Blocks of DXT data are only ever copied whole, never scaled.
    const BOOL bDXTStretch = (bIsDXTDatatype(ulS) || bIsDXTDatatype(ulD)) && !bSameSize;
    if (bPlanar(ulD) && bPlanar(ulS)) return bPlanarStretch(ppdev, pchS, pS->pddpf->dwFourCC, pchD, pD->pddpf->dwFourCC, s, d);
    // A key compares raw pixels, which a converting copy does not keep: keyed conversions are the runtime's.
    const BOOL bKeyedConversion = (fl & BLT_YUV_TO_RGB) && (fl & BLT_SRC_KEY);
    if (bPlanar(ulD) || bDXTStretch || bKeyedConversion || !bIsBltFormatPairSupported(pchS, pchD)) {
        lpBlt->ddRVal = E_NOTIMPL;
        return FALSE;
    }
    if ((fl & (BLT_SRC_KEY | BLT_DST_KEY | BLT_DST_MICRO)) || bSameCHOverlap(pchS, s, pchD, d))
        return bBridgedStretch(ppdev, pchS, pchD, s, d, fl, ulSrcKey, ulDstKey, pS->pddpf->dwFourCC);
    if (bPlanar(ulS)) return bYuvTexCopy(ppdev, pchS, pS->pddpf->dwFourCC, pchD, s, d, fl);
    if (ulS != 2 && bShrinkBeyondLimit(s, d) && bTwoPassShrink(ppdev, pchS, pchD, s, d, fl)) return TRUE;
    return bTexturedCopy(ppdev, pchS, pchD, s, d, fl);
}

ULONG ulCpuCopyRect(CH* pchDst, const RECTL* prclDst, CH* pchSrc, const RECTL* prclSrc) {
    const ULONG cj = static_cast<ULONG>(prclSrc->bottom - prclSrc->top) * pchSrc->lPitch;
    const ULONG ulSrc = static_cast<ULONG>(prclSrc->top) * pchSrc->lPitch + static_cast<ULONG>(prclSrc->left) * pchSrc->cjPixel;
    const ULONG ulDst = static_cast<ULONG>(prclDst->top) * pchSrc->lPitch + static_cast<ULONG>(prclDst->left) * pchSrc->cjPixel;
    if (ulSrc + cj > pchSrc->cjSize || ulDst + cj > pchDst->cjSize) return 0;
    std::memmove(ptrOf<UCHAR>(pchDst->pjLinear + ulDst), ptrOf<UCHAR>(pchSrc->pjLinear + ulSrc), cj);
    return cj;
}

}  // namespace

BOOL SrcCopyBlt(PDEV* ppdev, HSLSURFDESC* pSrc, HSLSURFDESC* pDst, DD_BLTDATA* lpBlt) {
    if (!bAsicT900(ppdev->ulChipFamily)) {
        vDebugPrint(DL_DECISION, "SrcCopyBlt - Asic not supported?");
        return FALSE;
    }
    return bSrcCopyBltAccel(ppdev, pSrc, pDst, lpBlt);
}

VOID HostBlt(HSLSURFDESC* pSrc, HSLSURFDESC* pDst, DD_BLTDATA* lpBlt, PDEV* ppdev) {
    CH* pchD = pDst->pch;
    if ((pchD->flags & CH_NONLOCAL) && (ppdev->flCaps2 & CAPS2_AGP_CPU_DEST)) {
        bAgpCpuBlt(lpBlt, pSrc, pDst);
        return;
    }
    const RECTL& s = lpBlt->rSrc;
    RECTL d = lpBlt->rDest;
    const ULONG B = pchD->cjPixel;
    if (!B || s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top) {
        lpBlt->ddRVal = E_NOTIMPL;  // no stretch by host data
        return;
    }
    const ULONG R = (static_cast<ULONG>(s.right - s.left) * B + 3) & ~3u;
    // A chunk holds as many rows as the chunk size and one reservation allow; a row that fits
    // neither is handed back rather than sent in pieces the engine would not join.
    const LONG cdwMax = ppdev->pHw->iMaxAlloc - PM4_MARGIN - static_cast<LONG>(kHostHeaderDwords);
    ULONG cRowsPerChunk = kHostChunkBytes / R;
    if (cdwMax > 0 && cRowsPerChunk > static_cast<ULONG>(cdwMax) / (R / 4)) cRowsPerChunk = static_cast<ULONG>(cdwMax) / (R / 4);
    if (cdwMax <= 0 || cRowsPerChunk == 0) {
        lpBlt->ddRVal = E_NOTIMPL;
        return;
    }
    const UCHAR* pjSrc = ptrOf<const UCHAR>(ulDdHslCpuAddress(pSrc)) + s.top * pSrc->lPitch + s.left * static_cast<LONG>(B);
    const ULONG ulColor = ulColorClassOfCH(pchD);
    while (d.top < d.bottom) {
        const ULONG N = std::min(cRowsPerChunk, static_cast<ULONG>(d.bottom - d.top));
        ULONG* pStart = nullptr;
        ULONG* p = pDdBeginPackets(ppdev, N * R / 4 + kHostHeaderDwords, &pStart);
        if (!p) return;
        *p++ = 0x51B, *p++ = ulColor | 0x53CC30FF;
        *p++ = 0x501, *p++ = pchD->ulChipAddress;
        *p++ = 0x502, *p++ = pchD->lPitch;
        *p++ = 0x5C0, *p++ = ((pchD->flags & CH_TILED) ? 1 : 0) | ((pchD->flags & CH_MICROTILED) ? 2 : 0);
        *p++ = 0x00030590;
        *p++ = static_cast<ULONG>(d.left), *p++ = static_cast<ULONG>(d.right), *p++ = static_cast<ULONG>(d.top),
        *p++ = static_cast<ULONG>(d.bottom);
        *p++ = 0x50E, *p++ = static_cast<ULONG>(d.top) << 16 | static_cast<ULONG>(d.left);
        *p++ = 0x50F, *p++ = N << 16 | (R / B);
        *p++ = ((N * R / 4 - 1) << 16) | 0x85F0;
        for (ULONG y = 0; y < N; ++y, pjSrc += pSrc->lPitch) {
            std::memset(reinterpret_cast<UCHAR*>(p) + R - 4, 0, 4);
            std::memcpy(p, pjSrc, static_cast<size_t>(s.right - s.left) * B);
            p += R / 4;
        }
        vSubmit(ppdev, nullptr, pchD, pStart, p);
        d.top += static_cast<LONG>(N);
    }
}

BOOL bAgpCpuBlt(DD_BLTDATA* lpBlt, HSLSURFDESC* pSrc, HSLSURFDESC* pDst) {
    const RECTL& s = lpBlt->rSrc;
    const RECTL& d = lpBlt->rDest;
    if (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top) {
        vDebugPrint(DL_DECISION, "Unsupported AGP scale blit operation");
        lpBlt->ddRVal = E_NOTIMPL;
        return FALSE;
    }
    const DDPIXELFORMAT &a = *pSrc->pddpf, &b = *pDst->pddpf;
    if (a.dwFourCC != b.dwFourCC || a.dwRBitMask != b.dwRBitMask || a.dwGBitMask != b.dwGBitMask ||
        a.dwBBitMask != b.dwBBitMask || a.dwRGBBitCount != b.dwRGBBitCount) {
        vDebugPrint(DL_DECISION, "Unsupported AGP texel conversion blit operation");
        lpBlt->ddRVal = E_NOTIMPL;
        return FALSE;
    }
    if (!pDst->pch || !ulDdHslCpuAddress(pDst) || !ulDdHslCpuAddress(pSrc)) return FALSE;
    vDdWaitForIdle(static_cast<PDEV*>(lpBlt->lpDD->dhpdev));
    const ULONG cjPixel = pDst->cBpp / 8, cjRow = cjPixel * static_cast<ULONG>(d.right - d.left);
    for (LONG y = 0; y < d.bottom - d.top; ++y)
        std::memmove(ptrOf<UCHAR>(ulDdHslCpuAddress(pDst)) + (d.top + y) * pDst->lPitch + d.left * static_cast<LONG>(cjPixel),
                     ptrOf<UCHAR>(ulDdHslCpuAddress(pSrc)) + (s.top + y) * pSrc->lPitch + s.left * static_cast<LONG>(cjPixel), cjRow);
    return TRUE;
}

VOID vCpuCopyZBlt(HSLSURFDESC* pSrc, HSLSURFDESC* pDst, DD_BLTDATA* lpBlt, PDEV* ppdev) {
    if (!pDst->pch || !ulDdHslCpuAddress(pSrc)) return;
    vDdWaitForIdle(ppdev);
    const RECTL& s = lpBlt->rSrc;
    const RECTL& d = lpBlt->rDest;
    if (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top || pSrc->cBpp != pDst->cBpp) {
        lpBlt->ddRVal = E_NOTIMPL;
        return;
    }
    const ULONG cj = (pDst->cBpp + 7) / 8;
    const BOOL bMasked = cj == 4 && (lpBlt->dwFlags & DDBLT_KEYSRCOVERRIDE) && bIsOGLZ(*pSrc->pddpf);
    const ULONG ulMask = lpBlt->bltFX.ddckSrcColorkey.dwColorSpaceLowValue;
    for (LONG y = 0; y < d.bottom - d.top; ++y) {
        UCHAR* pjD = ptrOf<UCHAR>(ulDdHslCpuAddress(pDst)) + (d.top + y) * pDst->lPitch + d.left * static_cast<LONG>(cj);
        const UCHAR* pjS = ptrOf<const UCHAR>(ulDdHslCpuAddress(pSrc)) + (s.top + y) * pSrc->lPitch + s.left * static_cast<LONG>(cj);
        if (!bMasked) {
            std::memmove(pjD, pjS, cj * static_cast<ULONG>(d.right - d.left));
            continue;
        }
        for (LONG x = 0; x < d.right - d.left; ++x) {
            ULONG ulD, ulS;
            std::memcpy(&ulD, pjD + 4 * x, 4);
            std::memcpy(&ulS, pjS + 4 * x, 4);
            ulD = (ulD & ~ulMask) | (ulS & ulMask);
            std::memcpy(pjD + 4 * x, &ulD, 4);
        }
    }
    if (!bIsOGLZ(*pDst->pddpf)) vClearZMask(ppdev, ulZMaskHandle(pDst->pch));
}

namespace {

// The 3D engine reads host data through the 2D engine's path: it waits for the host data to land.
VOID vWaitForHostData(PDEV* ppdev) {
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, 2, &pStart);
    if (!p) return;
    *p++ = 0x000005C8, *p++ = 0x4000;
    vSubmit(ppdev, nullptr, nullptr, pStart, p);
}

// A surface drawn at the larger size: for this blit its description names the context's private
// buffer (a CH of the target's format at the buffer's place) and its rectangle is scaled, the right
// and bottom edges held at `limit`.
VOID vBindSurfaceToCH(HSLSURFDESC* pDesc, const D3DAATARGET& aa, CH* pchAA, RECTL* prcl, LONG limit) {
    const CH* pch = pDesc->pch;
    *pchAA = {};
    pchAA->flags = (pch->flags & ~ULONG(CH_TILED | CH_MICROTILED)) | CH_SUPERSAMPLE;
    pchAA->cjPixel = pch->cjPixel, pchAA->ulDatatype = pch->ulDatatype, pchAA->ulColorFormat = pch->ulColorFormat;
    pchAA->ulChipAddress = aa.ulAddress;
    pchAA->pjLinear = aa.pch->pjLinear + (aa.ulAddress - aa.pch->ulChipAddress);
    pchAA->lPitchPixels = aa.ulPitch, pchAA->lPitch = aa.ulPitch * pch->cjPixel;
    pchAA->cx = aa.cx, pchAA->cy = aa.cy, pchAA->cjSize = pchAA->lPitch * aa.cy;
    pchAA->ulSignature = pch->ulSignature, pchAA->pHeap = pch->pHeap, pchAA->pOwner = pch->pOwner;
    vProgramCHPitchOffset(pchAA);
    pDesc->pch = pchAA;
    pDesc->cx = aa.cx, pDesc->cy = aa.cy, pDesc->lPitch = LONG(pchAA->lPitch);
    // Truncated, the right and bottom edges held inside the engine's reach.
    const auto scale = [&aa](LONG v) { return LONG(float(v) * aa.fScale); };
    *prcl = {scale(prcl->left), scale(prcl->top), std::min(scale(prcl->right), limit), std::min(scale(prcl->bottom), limit)};
}

// A Z copy by the processor, through the apertures of both Z buffers; a failed aperture abandons it.
VOID vApertureZCopy(PDEV* ppdev, HSLSURFDESC* pSrc, HSLSURFDESC* pDst, DD_BLTDATA* lpBlt) {
    BOOL bDst = FALSE, bSrc = FALSE;
    if (!bOpenAperture(ppdev, pDst->pch, &bDst)) return;
    if (pSrc->pch && !bOpenAperture(ppdev, pSrc->pch, &bSrc)) {
        vCloseAperture(ppdev, pDst->pch, bDst);
        return;
    }
    vCpuCopyZBlt(pSrc, pDst, lpBlt, ppdev);
    if (pSrc->pch) vCloseAperture(ppdev, pSrc->pch, bSrc);
    vCloseAperture(ppdev, pDst->pch, bDst);
}

}  // namespace

VOID DoSrcCopyBlt(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame) {
    vDebugPrint(DL_DECISION, "DoSrcCopyBlt: Calling SrcCopyBlt");
    HSLSURFDESC src, dst;
    vDdHslDescribeSurface(pFrame->pSrc, &src);
    vDdHslDescribeSurface(pFrame->pDst, &dst);
    // A surface without a handle of its own is drawn as the primary for this blit; system memory has none.
    src.pch = (src.dwCaps & DDSCAPS_SYSTEMMEMORY) ? nullptr : pFrame->pchSrc;
    dst.pch = (dst.dwCaps & DDSCAPS_SYSTEMMEMORY) ? nullptr : pFrame->pchDst;
    if (!dst.pch || (dst.dwCaps & DDSCAPS_SYSTEMMEMORY)) {
        lpBlt->ddRVal = E_NOTIMPL;  // a copy into system memory is the runtime's
        return;
    }
    // The processor and the 2D engine see a compressed Z buffer only once it is expanded.
    if (dst.dwCaps & DDSCAPS_ZBUFFER) DeCompressZBuffer(ppdev, dst.pch, DZMEM_NO_HANDLE);
    if ((src.dwCaps & DDSCAPS_ZBUFFER) && src.pch) DeCompressZBuffer(ppdev, src.pch, DZMEM_NO_HANDLE);
    const BOOL bOGLB = bIsFourCC(*src.pddpf, fcc('O', 'G', 'L', 'B'));
    // DXT surfaces are copied as their block bytes; the rectangles are put back afterwards.
    const RECTL rclDest = lpBlt->rDest, rclSrc = lpBlt->rSrc;
    D3DAATARGET aa{};
    const BOOL bAntiAliased = !bZBuffer(dst) && bD3DQueryAntiAliasTarget(ppdev->pD3DDevice, pFrame->pDst, &aa);
    if (bAntiAliased && !src.pch) {
        // From system memory the target takes the pixels and its context copies them up.
        HostBlt(&src, &dst, lpBlt, ppdev);
        vFlushDestCache(ppdev, 3);
        vWaitForHostData(ppdev);
        if (!bD3DBltToAntiAliasTarget(ppdev->pD3DDevice, pFrame->pDst, &rclDest)) lpBlt->ddRVal = E_NOTIMPL;
        return;
    }
    CH chAA, chAASrc;
    if (bAntiAliased) vBindSurfaceToCH(&dst, aa, &chAA, &lpBlt->rDest, 2047);
    else if (bIsDXTDatatype(dst.pch->ulDatatype)) vRectToDXTBlocks(&lpBlt->rDest, dst.pch->ulDatatype);
    // Another target drawn at the larger size is read from its private buffer: the copy shrinks it
    // with the engine's filter. (The destination itself took its picture when the blit began.)
    D3DAATARGET aaSrc{};
    const BOOL bOther = pFrame->pSrc != pFrame->pDst;
    const BOOL bSrcAntiAliased = src.pch && bOther && !bZBuffer(src) && bD3DQueryAntiAliasTarget(ppdev->pD3DDevice, pFrame->pSrc, &aaSrc);
    if (bSrcAntiAliased) vBindSurfaceToCH(&src, aaSrc, &chAASrc, &lpBlt->rSrc, 2048);
    else if (src.pch && bIsDXTDatatype(src.pch->ulDatatype)) vRectToDXTBlocks(&lpBlt->rSrc, src.pch->ulDatatype);
    // A target whose context does not offer its buffer is read as its last filter left it.
    if (!bSrcAntiAliased && bOther) vResolveTargetOf(pD3DDevice(ppdev->pD3DDevice), pFrame->pSrc);
    if (!bOGLB) vFlushDestCache(ppdev, 3);
    if (src.dwCaps & DDSCAPS_SYSTEMMEMORY) {
        vDebugPrint(DL_DECISION, "SysMem Surface: Calling HostBlt");
        if (bZBuffer(dst)) vApertureZCopy(ppdev, &src, &dst, lpBlt);
        else HostBlt(&src, &dst, lpBlt, ppdev);
    } else if (bZBuffer(src) && bZBuffer(dst)) {
        vApertureZCopy(ppdev, &src, &dst, lpBlt);
    } else if ((dst.dwCaps & DDSCAPS_NONLOCALVIDMEM) && (ppdev->flCaps2 & CAPS2_AGP_CPU_DEST)) {
        bAgpCpuBlt(lpBlt, &src, &dst);
    } else if ((src.dwCaps & DDSCAPS_OVERLAY) && bIsFourCC(*src.pddpf, fcc('U', 'Y', 'V', 'Y')) && (src.lPitch & 63)) {
        ulCpuCopyRect(dst.pch, &lpBlt->rDest, src.pch, &lpBlt->rSrc);
    } else if (src.pch) {
        SrcCopyBlt(ppdev, &src, &dst, lpBlt);
    } else {
        lpBlt->ddRVal = E_NOTIMPL;
    }
    lpBlt->rDest = rclDest, lpBlt->rSrc = rclSrc;
    vFlushDestCache(ppdev, 3);
    // The runtime draws what the engine could not: from the source's own memory, filtered first.
    if (bSrcAntiAliased && lpBlt->ddRVal == E_NOTIMPL) vResolveTargetOf(pD3DDevice(ppdev->pD3DDevice), pFrame->pSrc);
}

namespace {

// A description moved to its slice of a volume for the length of one texture blit.
struct SliceShift {
    SliceShift(HSLSURFDESC* p) : pDesc(p), lOffset(p->lSlicePitch * static_cast<LONG>(p->iSlice)) {
        if (!lOffset) return;
        pDesc->fpVidMem += static_cast<FLATPTR>(lOffset);
        if (CH* pch = pDesc->pch) {
            pch->pjLinear += static_cast<ULONG>(lOffset);
            pch->ulChipAddress += static_cast<ULONG>(lOffset);
            vProgramCHPitchOffset(pch);
        }
    }
    ~SliceShift() {
        if (!lOffset) return;
        pDesc->fpVidMem -= static_cast<FLATPTR>(lOffset);
        if (CH* pch = pDesc->pch) {
            pch->pjLinear -= static_cast<ULONG>(lOffset);
            pch->ulChipAddress -= static_cast<ULONG>(lOffset);
            vProgramCHPitchOffset(pch);
        }
    }
    HSLSURFDESC* pDesc;
    LONG lOffset;
};

BOOL bInsideDesc(const RECTL& r, const HSLSURFDESC& d) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<ULONG>(r.right) <= d.cx &&
           static_cast<ULONG>(r.bottom) <= d.cy;
}

}  // namespace

VOID vDdHslTexBlt(PDEV* ppdev, HSLSURFDESC* pSrc, HSLSURFDESC* pDst, const RECTL* prclSrc, const POINTL* pptlDst) {
    const LONG cx = prclSrc->right - prclSrc->left, cy = prclSrc->bottom - prclSrc->top;
    const RECTL rclDst{pptlDst->x, pptlDst->y, pptlDst->x + cx, pptlDst->y + cy};
    // Both rectangles lie inside their surfaces before any address is formed from them.
    if (!bInsideDesc(*prclSrc, *pSrc) || !bInsideDesc(rclDst, *pDst)) return;
    const BOOL bSrcSys = (pSrc->dwCaps & DDSCAPS_SYSTEMMEMORY) != 0;
    if (!pDst->pch || (!bSrcSys && !pSrc->pch)) return;
    vFlushDestCache(ppdev, 3);
    {
        SliceShift shiftSrc(pSrc), shiftDst(pDst);
        DD_DIRECTDRAW_GLOBAL dd{};
        dd.dhpdev = ppdev;
        DD_BLTDATA blt{};
        blt.lpDD = &dd;
        blt.rSrc = *prclSrc;
        blt.rDest = rclDst;
        blt.dwFlags = DDBLT_ROP;
        CH* pchS = pSrc->pch;
        CH* pchD = pDst->pch;
        if (bSrcSys) {
            HostBlt(pSrc, pDst, &blt, ppdev);
        } else if (pchS->flags & CH_MICROTILED) {
            SrcCopyBlt(ppdev, pSrc, pDst, &blt);
        } else {
            const ULONG fl = ((pchS->flags & CH_TILED) ? BLT_SRC_MACRO : 0) | ((pchD->flags & CH_TILED) ? BLT_DST_MACRO : 0) |
                             ((pchD->flags & CH_MICROTILED) ? BLT_DST_MICRO : 0);
            bPlainCopy(ppdev, pchS, pchD, *prclSrc, rclDst, cy, ulColorClassOfCH(pchD) | 0x3000, fl, 0, 0);
        }
    }
    vFlushDestCache(ppdev, 3);
}
