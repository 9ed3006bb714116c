// Texture loads: a system-memory or video-memory texture's levels copied into a video-memory
// texture through the ring. The request comes from the application: its rectangle and point are
// clipped to the levels on both sides before a byte is read or written.
#include <cstring>

#include "gastrel/d3d/d3d.h"

namespace {

constexpr ULONG kHostDataBlt = 0xC0009400;
constexpr ULONG kHostControl = 0x73CC34FA;  // colour host data, 16-bit units, own scissors
constexpr ULONG kBlit = 0xC0002800;
constexpr ULONG kBlitControl = 0x00CC00F3;  // source and destination given, no brush, copy
constexpr ULONG kTimeStampLow = 0x15E0, kTimeStampHigh = 0x15E4;

ULONG half_down(LONG v) { return static_cast<ULONG>(v) >> 1; }
ULONG half_up(LONG v) { return (static_cast<ULONG>(v) + 1) >> 1; }

// A rectangle one level smaller: left and top down, right and bottom up, never empty.
void halve(RECTL* rc) {
    rc->left = static_cast<LONG>(half_down(rc->left)), rc->top = static_cast<LONG>(half_down(rc->top));
    rc->right = static_cast<LONG>(half_up(rc->right)), rc->bottom = static_cast<LONG>(half_up(rc->bottom));
    if (rc->right <= rc->left) rc->right = rc->left + 1;
    if (rc->bottom <= rc->top) rc->bottom = rc->top + 1;
}

// Bytes of a texel by the texel code; 0 for the codes a byte copy cannot take (4-bit, 24-bit).
ULONG cj_texel(ULONG code) {
    switch (code) {
    case 2: case 7: return 1;
    case 3: case 4: case 15: case 11: case 12: return 2;
    case 6: return 4;
    default: return 0;
    }
}

ULONG level_extent(ULONG c, ULONG i) { return c >> i ? c >> i : 1; }

// One level on either side of a load, as the copy reads or writes it.
struct LEVEL {
    ULONG cx, cy;
    ULONG cjPitch;
    const BYTE* pj;       // the level's memory as the processor sees it
    ULONG ulOffset;       // the engine's offset (destination and video-memory sources)
    ULONG cjSize;         // bytes the level holds
};

// The destination level i of a video-memory texture; FALSE when the texture names none.
BOOL bVidLevel(const D3DTEXTUREDATA* pTex, ULONG i, LEVEL* pl) {
    if (i >= D3D_MAX_LEVELS || !pTex->apLevel[0]) return FALSE;
    const ULONG top = pTex->apLevel[0]->ulLog2Size;
    if (i > top || !pTex->apLevel[i]) return FALSE;
    const ULONG log2 = top - i;
    pl->cx = pTex->aulLevelWidth[log2];
    pl->cy = level_extent(pTex->cy, i);
    pl->cjPitch = pTex->aulLevelPitch[log2];
    pl->ulOffset = pTex->aulLevelOffset[log2];
    pl->pj = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pTex->apLevel[i]->ulAddress));
    pl->cjSize = pl->cjPitch * pl->cy;
    return pl->cx && pl->pj;
}

BOOL bSysLevel(const D3DSYSTEXDATA* pTex, ULONG i, LEVEL* pl) {
    if (i >= pTex->cLevels || !pTex->afpLevel[i]) return FALSE;
    pl->cx = level_extent(pTex->cx, i);
    pl->cy = level_extent(pTex->cy, i);
    pl->cjSize = pTex->acjLevel[i];
    pl->cjPitch = pl->cjSize / pl->cy;
    pl->pj = reinterpret_cast<const BYTE*>(pTex->afpLevel[i]);
    pl->ulOffset = 0;
    return TRUE;
}

// The source rectangle and destination point clipped to both levels; FALSE when nothing is left.
BOOL bClip(const LEVEL& src, const LEVEL& dst, RECTL rc, POINTL pt, RECTL* prcSrc, POINTL* pptDst) {
    LONGLONG l = rc.left, t = rc.top, r = rc.right, b = rc.bottom, x = pt.x, y = pt.y;
    if (l < 0) x -= l, l = 0;
    if (t < 0) y -= t, t = 0;
    if (x < 0) l -= x, x = 0;
    if (y < 0) t -= y, y = 0;
    if (r > src.cx) r = src.cx;
    if (b > src.cy) b = src.cy;
    if (r - l > LONGLONG(dst.cx) - x) r = l + LONGLONG(dst.cx) - x;
    if (b - t > LONGLONG(dst.cy) - y) b = t + LONGLONG(dst.cy) - y;
    if (r <= l || b <= t) return FALSE;
    *prcSrc = {LONG(l), LONG(t), LONG(r), LONG(b)};
    *pptDst = {LONG(x), LONG(y)};
    return TRUE;
}

// A level's rows hold no more pixels than its pitch, and it no more rows than its bytes.
void fit(LEVEL* pl, ULONG cj) {
    if (cj && pl->cx > pl->cjPitch / cj) pl->cx = pl->cjPitch / cj;
    if (pl->cjPitch && pl->cy > pl->cjSize / pl->cjPitch) pl->cy = pl->cjSize / pl->cjPitch;
}

ULONG pitch_offset(ULONG ulOffset, ULONG cPitchPixels) { return ((cPitchPixels / 8) << 21) | (ulOffset >> 5); }

// Rows of a system-memory level written as 16-bit units, one packet a row. Edge bytes of a row that
// starts or ends inside a unit come from the destination's present contents.
BOOL bLoadRows(D3DDEVICEDATA* pDev, D3DSURFDATA* pSdDst, const LEVEL& src, const LEVEL& dst, ULONG cj, const RECTL& rc, POINTL pt) {
    // Odd pitches or offsets would put a row's edge unit outside the level.
    if ((dst.cjPitch | dst.ulOffset) & 1) return FALSE;
    const ULONG P = dst.cjPitch, Q = ((P / 2 ? P / 2 : 1) + 7) & ~7u;
    const ULONG ulBase = dst.ulOffset & ~31u, cjLead = dst.ulOffset & 31;
    const ULONG cjRow = static_cast<ULONG>(rc.right - rc.left) * cj;
    BOOL bIdle = FALSE;
    for (LONG row = 0; row < rc.bottom - rc.top; ++row) {
        const ULONG O = cjLead + P * static_cast<ULONG>(pt.y + row) + cj * static_cast<ULONG>(pt.x);
        const BOOL bOddStart = O & 1, bOddEnd = (O + cjRow) & 1;
        const ULONG cUnits = (cjRow + bOddStart + 1) / 2;
        ULONG* pul = pD3DPm4Reserve(10 + (cUnits + 1) / 2, pDev->pPm4Cursor, pDev);
        if (!pul) return FALSE;
        BYTE* pjData = reinterpret_cast<BYTE*>(pul + 10);
        std::memset(pjData, 0, ((cUnits + 1) / 2) * 4);
        if ((bOddStart || bOddEnd) && !bIdle) {
            // The edge bytes are read back: the engine must be done with the surface.
            if (!bD3DSurfaceIdle(pDev, pSdDst)) bHSLIdleEngine(pDev->ppdev);
            bIdle = TRUE;
        }
        const BYTE* pjDstRow = dst.pj + (O - cjLead);
        if (bOddStart) pjData[0] = pjDstRow[-1];
        if (bOddEnd) pjData[bOddStart + cjRow] = pjDstRow[cjRow];
        std::memcpy(pjData + bOddStart, src.pj + src.cjPitch * static_cast<ULONG>(rc.top + row) + cj * static_cast<ULONG>(rc.left), cjRow);
        const ULONG x = ((O & ~1u) / 2) % Q, y = ((O & ~1u) / 2) / Q;
        const ULONG cdwData = (cUnits + 1) / 2;
        pul[0] = kHostDataBlt | ((cdwData + 8) << 16);
        pul[1] = kHostControl;
        pul[2] = pitch_offset(ulBase, Q);
        pul[3] = y << 16 | x;
        pul[4] = 0x0FFF0000 | (x + cUnits - 1);
        pul[5] = pul[6] = 0;
        pul[7] = (y << 16) | x;
        pul[8] = (1 << 16) | cUnits;
        pul[9] = cdwData;
        vD3DPm4Submit(10 + cdwData, pDev->pPm4Cursor, pDev);
    }
    return TRUE;
}

// A compressed level sent whole as an image of 16-bit units, as many rows a packet as fit.
BOOL bLoadCompressed(D3DDEVICEDATA* pDev, const LEVEL& src, const LEVEL& dst) {
    ULONG S = src.cjSize;
    if (S > dst.cjSize || S < 2 || (dst.ulOffset & 31)) return FALSE;
    ULONG W = S / 2, cRows = 1;
    while (W >= 4096 && !(W & 1)) W /= 2, cRows *= 2;
    const ULONG cUnitsRow = (W + 3) & ~3u, cdwRow = cUnitsRow / 2;
    const ULONG cdwRoom = pDev->ulMaxPm4Dwords > 13 ? pDev->ulMaxPm4Dwords - 13 : 0;
    const ULONG cRowsPacket = cdwRoom / cdwRow;
    if (!cRowsPacket) return FALSE;
    for (ULONG first = 0; first < cRows;) {
        const ULONG c = cRows - first < cRowsPacket ? cRows - first : cRowsPacket;
        const ULONG cdwData = c * cdwRow;
        ULONG* pul = pD3DPm4Reserve(10 + cdwData, pDev->pPm4Cursor, pDev);
        if (!pul) return FALSE;
        BYTE* pjData = reinterpret_cast<BYTE*>(pul + 10);
        std::memset(pjData, 0, cdwData * 4);
        for (ULONG r = 0; r < c; ++r) std::memcpy(pjData + r * cUnitsRow * 2, src.pj + (first + r) * W * 2, W * 2);
        pul[0] = kHostDataBlt | ((cdwData + 8) << 16);
        pul[1] = kHostControl;
        // The pitch of the rows actually sent (a whole level's pitch when it is one row).
        pul[2] = pitch_offset(dst.ulOffset, W);
        pul[3] = 0;
        pul[4] = W < 8 ? 0x0FFF0000 | (W - 1) : 0x0FFF0FFF;
        pul[5] = pul[6] = 0;
        pul[7] = first << 16;
        pul[8] = (c << 16) | cUnitsRow;
        pul[9] = cdwData;
        vD3DPm4Submit(10 + cdwData, pDev->pPm4Cursor, pDev);
        first += c;
    }
    return TRUE;
}

// A video-memory level copied by the 2D engine.
BOOL bLoadBlit(D3DDEVICEDATA* pDev, const LEVEL& src, const LEVEL& dst, ULONG cj, const RECTL& rc, POINTL pt) {
    const ULONG ulType = cj == 1 ? 2 : cj == 2 ? 4 : 6;
    if ((src.ulOffset | dst.ulOffset) & 31 || src.cjPitch % (8 * cj) || dst.cjPitch % (8 * cj)) return FALSE;
    ULONG* pul = pD3DPm4Reserve(7, pDev->pPm4Cursor, pDev);
    if (!pul) return FALSE;
    pul[0] = kBlit | (5 << 16);
    pul[1] = kBlitControl | (ulType << 8);
    pul[2] = pitch_offset(src.ulOffset, src.cjPitch / cj);
    pul[3] = pitch_offset(dst.ulOffset, dst.cjPitch / cj);
    pul[4] = (static_cast<ULONG>(rc.left) << 16) | static_cast<ULONG>(rc.top);
    pul[5] = (static_cast<ULONG>(pt.x) << 16) | static_cast<ULONG>(pt.y);
    pul[6] = (static_cast<ULONG>(rc.right - rc.left) << 16) | static_cast<ULONG>(rc.bottom - rc.top);
    vD3DPm4Submit(7, pDev->pPm4Cursor, pDev);
    return TRUE;
}

BOOL bIsSysTexture(const PVOID pObject) {
    const DWORD caps = static_cast<const ULONG*>(pObject)[1];
    return (caps & DDSCAPS_TEXTURE) && (caps & DDSCAPS_SYSTEMMEMORY);
}

}  // namespace

BOOL bD3DSurfaceIdle(D3DDEVICEDATA* pDev, D3DSURFDATA* pSd) {
    if (!(pSd->ulFlags & SD_IN_USE)) return TRUE;
    if (!pDev->pjMmio) return FALSE;
    const ULONGLONG ullRetired =
        (ULONGLONG(READ_REGISTER_ULONG(reinterpret_cast<ULONG*>(pDev->pjMmio + kTimeStampHigh))) << 32) |
        READ_REGISTER_ULONG(reinterpret_cast<ULONG*>(pDev->pjMmio + kTimeStampLow));
    if ((ULONGLONG(pSd->ulLastUseHigh) << 32 | pSd->ulLastUseLow) > ullRetired) return FALSE;
    pSd->ulFlags &= ~SD_IN_USE;
    return TRUE;
}

HRESULT ulD3DTexBlt(D3DCONTEXTDATA* pCtx, D3DHAL_DP2TEXBLT* pBlt) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    if (!pBlt->dwDDDestSurface || !pBlt->dwDDSrcSurface) return E_INVALIDARG;
    PVOID pvDst = pD3DLookupHandle(pBlt->dwDDDestSurface, pCtx), pvSrc = pD3DLookupHandle(pBlt->dwDDSrcSurface, pCtx);
    if (!pvDst || !pvSrc) return DDERR_SURFACELOST;
    // Only textures load, into a texture in video memory.
    const BOOL bSysSrc = bIsSysTexture(pvSrc);
    if (!bD3DIsVidTexture(pvDst) || (!bSysSrc && !bD3DIsVidTexture(pvSrc))) return E_INVALIDARG;
    auto* pDst = static_cast<D3DTEXTUREDATA*>(pvDst);
    const auto* pSys = bSysSrc ? static_cast<const D3DSYSTEXDATA*>(pvSrc) : nullptr;
    const auto* pVid = bSysSrc ? nullptr : static_cast<const D3DTEXTUREDATA*>(pvSrc);
    if (pDst->ulTexelCode) pDst->bAlpha = pSys ? (pSys->ulPixelFlags & DDPF_ALPHAPIXELS) != 0 : pVid->bAlpha;
    const BOOL bSrcMip = pSys ? pSys->cLevels > 1 : pVid->ulLevelCount > 1;
    const ULONG cSrcLevels = pSys ? pSys->cLevels : pVid->ulLevelCount;
    ULONG cLevels = 1, iSkip = 0;
    if (bSrcMip && !pDst->bSingleLevel) {
        cLevels = pDst->ulLevelCount < cSrcLevels ? pDst->ulLevelCount : cSrcLevels;
        iSkip = cSrcLevels > pDst->ulLevelCount ? cSrcLevels - pDst->ulLevelCount : 0;
        for (ULONG i = 0; i < iSkip; ++i) halve(&pBlt->rSrc);
    }
    const BOOL bCompressed = pSys && pDev->ulChipClass && (pSys->ulPixelFlags & DDPF_FOURCC);
    const ULONG cj = bCompressed ? 0 : cj_texel(pDst->ulTexelCode);
    const ULONG cjSrc = pSys ? pSys->cjPixel : cj_texel(pVid->ulTexelCode);
    if (!bCompressed && (cj == 0 || cj != cjSrc)) return E_INVALIDARG;
    RECTL rc = pBlt->rSrc;
    POINTL pt = pBlt->pDest;
    HRESULT hr = DD_OK;
    for (ULONG i = 0; i < cLevels && hr == DD_OK; ++i) {
        if (i) {
            halve(&rc);
            pt.x = static_cast<LONG>(half_down(pt.x)), pt.y = static_cast<LONG>(half_down(pt.y));
        }
        LEVEL src, dst;
        const BOOL bSrc = pSys ? bSysLevel(pSys, iSkip + i, &src) : bVidLevel(pVid, iSkip + i, &src);
        if (!bSrc || !bVidLevel(pDst, i, &dst)) break;
        vD3DPm4Flush(pDev->pPm4Cursor, pDev);
        RECTL rcClip;
        POINTL ptClip;
        if (bCompressed) {
            if (!bLoadCompressed(pDev, src, dst)) hr = E_INVALIDARG;
        } else if (fit(&src, cj), fit(&dst, cj), bClip(src, dst, rc, pt, &rcClip, &ptClip)) {
            const BOOL bDone = pSys ? bLoadRows(pDev, pDst->apLevel[i], src, dst, cj, rcClip, ptClip) : bLoadBlit(pDev, src, dst, cj, rcClip, ptClip);
            if (!bDone) hr = E_INVALIDARG;
        }
    }
    vD3DMarkTextureChanged(pCtx, pBlt->dwDDDestSurface);
    vD3DPm4Flush(pDev->pPm4Cursor, pDev);
    return hr;
}
