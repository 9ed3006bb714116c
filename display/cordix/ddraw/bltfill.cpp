// The fill worker: colour fills by the 2D engine's paint packet, depth fills by the CPU.
#include <algorithm>
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/textile.h"

namespace {

constexpr ULONG kWriteMaskIndex = 0x5B3;
constexpr ULONG kWriteMaskOff = 0x40000000;  // control bit: every bit of a pixel is written

BOOL bDepthStencil(const DDPIXELFORMAT& pf) { return bIsOGLZ(pf); }

}  // namespace

VOID vCpuFillZRect(CH* pch, const RECTL* prcl, ULONG ulValue, ULONG cjPixel) {
    if (cjPixel == 3) cjPixel = 4;
    if (cjPixel == 0 || cjPixel > 4) {
        vDebugPrint(DL_DECISION, "Invalid Z bytes per pixel!");
        return;
    }
    for (LONG y = prcl->top; y < prcl->bottom; ++y) {
        auto* pj = reinterpret_cast<UCHAR*>(static_cast<ULONG_PTR>(pch->pjLinear + static_cast<ULONG>(y) * pch->lPitch));
        for (LONG x = prcl->left; x < prcl->right; ++x) std::memcpy(pj + static_cast<ULONG>(x) * cjPixel, &ulValue, cjPixel);
    }
}

BOOL bDepthFillBlt(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame) {
    CH* pch = pchOfSurface(pFrame->pDst);
    if (!pch) return FALSE;
    // The rectangle was cut to the surface; the block must hold it at the handle's own pitch and pixel
    // size too (a 24-bit Z pixel is written as 4 bytes; a DXT surface has fewer rows than pixels).
    const RECTL& r = pFrame->rclDest;
    const ULONG cj = pch->cjPixel == 3 ? 4 : pch->cjPixel;
    const ULONGLONG cjEnd = static_cast<ULONGLONG>(r.bottom - 1) * pch->lPitch + static_cast<ULONGLONG>(r.right) * cj;
    if (static_cast<ULONG>(r.bottom) > pch->cy || static_cast<ULONG>(r.right) * cj > pch->lPitch || cjEnd > pch->cjSize) return FALSE;
    DeCompressZBuffer(ppdev, pch, DZMEM_NO_HANDLE);
    BOOL bOpened;
    if (!bOpenAperture(ppdev, pch, &bOpened)) return FALSE;
    vDdWaitForIdle(ppdev);
    vFlushZCache(ppdev, 1);
    vCpuFillZRect(pch, &r, lpBlt->bltFX.dwFillDepth, pch->cjPixel);
    vCloseAperture(ppdev, pch, bOpened);
    // What the processor wrote is uncompressed.
    if (!bDepthStencil(pFrame->pDst->lpGbl->ddpfSurface)) vClearZMask(ppdev, ulZMaskHandle(pch));
    return TRUE;
}

VOID DoColorFillBlt(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame) {
    vDebugPrint(DL_DECISION, "PM4_PACKET3_CNTL_PAINT");
    if ((pFrame->dwFlags & DDBLT_DEPTHFILL) || bDepthStencil(pFrame->pDst->lpGbl->ddpfSurface)) {
        bDepthFillBlt(ppdev, lpBlt, pFrame);
        vD3DNotify(ppdev->pD3DDevice, pFrame->pDst, 6, 0);
        return;
    }
    CH* pch = pFrame->pchDst;
    RECTL r = pFrame->rclDest;
    if (bIsDXTDatatype(pch->ulDatatype)) vRectToDXTBlocks(&r, pch->ulDatatype);  // filled as block bytes
    ULONG ulControl = (pFrame->ulDatatype & ~0x20u) | 0x02F030D2;
    const ULONG ulType = ulControl & 0xF00;
    if (ulType == 0xB00 || ulType == 0xC00) ulControl = (ulControl & ~0xB20u) | 0x400;  // packed YUV filled as 16-bit
    switch (ulControl & 0xF00) {
    case 0x200: case 0x300: case 0x400: case 0x600: break;
    default:
        lpBlt->ddRVal = E_NOTIMPL;  // 24-bit, planar and other layouts the engine does not paint are the runtime's
        return;
    }
    // The paint names its surface by a pitch-offset word, which cannot hold a pitch below 64 bytes or
    // an address between 1 KB boundaries (small textures and mip levels): those fills are the runtime's.
    if (pch->lPitch < 64 || (pch->ulChipAddress & 0x3FF)) {
        lpBlt->ddRVal = E_NOTIMPL;
        return;
    }
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, 8, &pStart);
    if (!p) return;
    if (pFrame->dwFlags & DDBLT_KEYSRCOVERRIDE) {
        *p++ = kWriteMaskIndex;
        *p++ = pFrame->ulWriteMask;
        ulControl &= ~kWriteMaskOff;
    }
    *p++ = 0xC0049100;
    *p++ = ulControl;
    const BOOL bWhole = r.left == 0 && r.top == 0 && static_cast<ULONG>(r.right) == pch->cx && static_cast<ULONG>(r.bottom) == pch->cy;
    const ULONG cRows = pch->lPitch ? std::min((pch->cy + 7) & ~7u, pch->cjSize / pch->lPitch) : 0;
    if ((pch->flags & CH_TILED) && bWhole && pch->lPitchPixels && cRows) {
        // The whole of a macro-tiled block is filled as linear memory: its rows rounded up to whole
        // tiles as far as the block holds them, addressed by a linear pitch-offset word.
        *p++ = (pch->ulChipAddress >> 10) | ((pch->lPitch & 0x3FC0) << 16);
        *p++ = pFrame->ulFillColor;
        *p++ = 0;
        *p++ = cRows << 16 | pch->lPitchPixels;
    } else {
        *p++ = pch->ulPitchOffset;
        *p++ = pFrame->ulFillColor;
        *p++ = static_cast<ULONG>(r.top) << 16 | static_cast<ULONG>(r.left);
        *p++ = static_cast<ULONG>(r.bottom) << 16 | static_cast<ULONG>(r.right);
    }
    vDdCommitPackets(nullptr, pch, ppdev, static_cast<ULONG>(p - pStart), &pStart);
}
