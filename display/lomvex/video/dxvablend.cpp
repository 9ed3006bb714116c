// DirectX VA's alpha blending on the hardware sub-picture layer: the AYUV palette and the IA44
// graphic the application loads, and the combination that blends a new graphic into the sub-picture
// buffer with the 2D engine (the front-end blend's blits), scales the layer to the overlay and shows
// or hides it.
#include <algorithm>
#include <cstring>

#include "lomvex/video/mocomp.h"

// A blit request of the 2D engine's own, on the sub-picture buffer and the graphic.
typedef struct _BLENDBLITS {
    DD_BLTDATA blt;
    DD_DIRECTDRAW_GLOBAL dd;
    DD_SURFACE_LOCAL dst, src;
    DD_SURFACE_GLOBAL dstGbl, srcGbl;
} BLENDBLITS;

namespace {
constexpr ULONG kSubPictureWidth = 720, kSubPictureHeight = 576;
// The two hardware buffers inside the IA44 surface; the graphic lies before the first.
constexpr ULONG kBufferA = 0x65400, kBufferB = 0xCA800, kBufferBytes = kSubPictureWidth * kSubPictureHeight;
constexpr ULONG kIA44Bytes = kBufferB + kBufferBytes;

VOID vPlace(DD_SURFACE_LOCAL& l, DD_SURFACE_GLOBAL& g, ULONG fp, ULONG cx, ULONG cy, ULONG stride) {
    g = {};
    g.fpVidMem = fp;
    g.lPitch = static_cast<LONG>(stride);
    g.wWidth = cx;
    g.wHeight = cy;
    g.ddpfSurface.dwSize = sizeof g.ddpfSurface;
    g.ddpfSurface.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    g.ddpfSurface.dwRGBBitCount = 8;
    l = {};
    l.lpGbl = &g;
    l.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY;
}

VOID vAllocBlendBlits(PDEV* ppdev) {
    vFreeBlendBlits();
    auto* p = static_cast<BLENDBLITS*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(BLENDBLITS), ALLOC_TAG));
    if (!p) return;  // the front-end blend stays off
    p->dd.dhpdev = ppdev;
    gMoComp.pBlendBlits = p;
}

// Clears the sub-picture buffer and copies the graphic's source rectangle to its destination,
// clipped to the buffer (rows of `stride` bytes that fit in it) and to the graphic.
VOID vBlendGraphic(PDEV* ppdev, ULONG fpGraphic, ULONG fpBuffer, RECTL rSrc, RECTL rDst, ULONG stride) {
    BLENDBLITS& b = *gMoComp.pBlendBlits;
    const ULONG cx = std::min(kSubPictureWidth, stride), cy = std::min(kSubPictureHeight, kBufferBytes / stride);
    vPlace(b.dst, b.dstGbl, fpBuffer, cx, cy, stride);
    vPlace(b.src, b.srcGbl, fpGraphic, cx, kBufferA / stride, stride);
    b.blt = {};
    b.blt.lpDD = &b.dd;
    b.blt.lpDDDestSurface = &b.dst;
    b.blt.rDest = {0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)};
    b.blt.dwFlags = DDBLT_COLORFILL;
    DdBlt(&b.blt);
    // The destination clipped to the buffer, the source moved and cut with it.
    const LONG dl = std::max(0L, -rDst.left), dt = std::max(0L, -rDst.top);
    rDst.left += dl, rSrc.left += dl, rDst.top += dt, rSrc.top += dt;
    rDst.right = std::min({rDst.right, static_cast<LONG>(cx), rDst.left + (rSrc.right - rSrc.left)});
    rDst.bottom = std::min({rDst.bottom, static_cast<LONG>(cy), rDst.top + (rSrc.bottom - rSrc.top)});
    if (rDst.right > rDst.left && rDst.bottom > rDst.top) {
        rSrc.right = rSrc.left + (rDst.right - rDst.left);
        rSrc.bottom = rSrc.top + (rDst.bottom - rDst.top);
        b.blt.lpDDSrcSurface = &b.src;
        b.blt.rDest = rDst;
        b.blt.rSrc = rSrc;
        b.blt.dwFlags = DDBLT_ROP;
        DdBlt(&b.blt);  // refuses a source outside the graphic
    }
    vSpinWhileBusy(ppdev);
}
}  // namespace

VOID vFreeBlendBlits() {
    if (gMoComp.pBlendBlits) EngFreeMem(gMoComp.pBlendBlits);
    gMoComp.pBlendBlits = nullptr;
}

VOID vStartAlphaCombine(PDEV* ppdev) {
    MOCOMPSTATE& m = gMoComp;
    m.afpSubPicture[0] = m.afpSubPicture[1] = 0;
    m.iSubPicture = 0;
    m.bNewGraphic = 0;
    m.ulGraphicStride = 0;
    vAllocBlendBlits(ppdev);
}

HRESULT hrLoadAlphaData(PDEV* ppdev, const DXVABUF& b) {
    MOCOMPSTATE& m = gMoComp;
    if (b.dwType == DXVA_AYUV_BUFFER) {
        if (b.cj < 16 * sizeof(DXVA_AYUVsample2)) return E_INVALIDARG;
        // DirectX VA's samples are Cr, Cb, Y, alpha; the palette loader reads Y, Cb, Cr from byte 1.
        BYTE aj[16 * 4] = {};
        for (ULONG i = 0; i < 16; ++i) {
            DXVA_AYUVsample2 s;
            std::memcpy(&s, b.pj + i * sizeof s, sizeof s);
            aj[4 * i + 1] = s.bY_Value;
            aj[4 * i + 2] = s.bCbValue;
            aj[4 * i + 3] = s.bCrValue;
        }
        vLoadSubPicturePalette(ppdev, aj);
        m.jSubPictureFifo = static_cast<UCHAR>(kSubPictureWidth * 8 / 128);
        m.bSubPictureReady = 1;
        vShowSubPicture(ppdev, FALSE);
        vResetSubPicture(ppdev);
    } else if (b.dwType == DXVA_IA44_SURFACE_BUFFER) {
        const PDD_SURFACE_LOCAL s = b.pInfo->lpCompSurface;
        const ULONG fp = static_cast<ULONG>(s->lpGbl->fpVidMem);
        // The engine shows both buffers from video memory: the surface must hold them there.
        if (s->lpGbl->fpVidMem > ppdev->cjVideoMemory || ppdev->cjVideoMemory - fp < kIA44Bytes) return E_INVALIDARG;
        m.afpSubPicture[0] = fp + kBufferA;
        m.afpSubPicture[1] = fp + kBufferB;
        m.ulGraphicStride = b.dwStride;
        m.iSubPicture ^= 1;
        m.bNewGraphic = 1;
        m.fpGraphic = fp + b.pInfo->dwDataOffset;
    }
    return DD_OK;
}

HRESULT hrCombineAlpha(PDEV* ppdev, const DXVABUF& b) {
    MOCOMPSTATE& m = gMoComp;
    if (b.dwType != DXVA_ALPHA_BLEND_COMBINATION_BUFFER) return DD_OK;
    DXVA_BlendCombination c;
    if (b.cj < sizeof c) return E_INVALIDARG;
    std::memcpy(&c, b.pj, sizeof c);
    if (m.bFrontEndBlend) m.iDisplaySurface = c.wPictureSourceIndex;
    if (c.bBlendOn) {
        const ULONG stride = m.ulGraphicStride;
        if (m.bNewGraphic && m.pBlendBlits && stride)
            vBlendGraphic(ppdev, m.fpGraphic, m.afpSubPicture[m.iSubPicture], c.GraphicSourceRect, c.GraphicDestinationRect, stride);
        m.bNewGraphic = 0;
        if (!m.bSubPictureShown) {
            const RECTL& s = m.grcDecodedSrc;
            const RECTL& d = m.grcDecodedDst;
            bScaleSubPicture(ppdev, static_cast<ULONG>(d.right - d.left), static_cast<ULONG>(d.bottom - d.top),
                             static_cast<ULONG>(s.right - s.left), static_cast<ULONG>(s.bottom - s.top), stride);
        }
        vLoadSubPictureAddress(ppdev, m.iSubPicture);
    }
    vShowSubPicture(ppdev, c.bBlendOn != 0);
    return DD_OK;
}
