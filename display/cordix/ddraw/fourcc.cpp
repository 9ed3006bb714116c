// The OpenGL client's private FourCCs, mapped to plain formats for creation and back afterwards.
#include "cordix/ddraw/surface.h"

BOOL bIsOGLZ(const DDPIXELFORMAT& pf) {
    return bIsFourCC(pf, fcc('O', 'G', 'L', 'Z')) || bIsFourCC(pf, fcc('O', 'G', 'N', 'Z')) ||
           bIsFourCC(pf, fcc('O', 'G', 'L', 'S')) || bIsFourCC(pf, fcc('O', 'G', 'N', 'S'));
}

BOOL bIsOGLT(const DDPIXELFORMAT& pf) { return bIsFourCC(pf, fcc('O', 'G', 'L', 'T')) || bIsFourCC(pf, fcc('O', 'G', 'N', 'T')); }

namespace {
BOOL bAgpForm(DWORD dw) { return dw == fcc('O', 'G', 'N', 'S') || dw == fcc('O', 'G', 'N', 'T') || dw == fcc('O', 'G', 'N', 'Z'); }
}  // namespace

VOID vMapPrivateFourCC(DDPIXELFORMAT* pf, DDSCAPS* pCaps) {
    const DWORD dw = pf->dwFourCC;
    if (bAgpForm(dw)) pCaps->dwCaps |= DDSCAPS_NONLOCALVIDMEM;
    pf->dwFlags &= ~DWORD(DDPF_FOURCC | DDPF_YUV);
    if (dw == fcc('O', 'G', 'L', 'B') || dw == fcc('O', 'G', 'L', 'T') || dw == fcc('O', 'G', 'N', 'T')) {
        switch (pf->dwRGBBitCount) {
        case 8:
            pf->dwFlags |= DDPF_RGB;
            if ((pf->dwFlags & DDPF_PALETTEINDEXED8) || !(pf->dwRBitMask | pf->dwGBitMask | pf->dwBBitMask))
                pf->dwFlags |= DDPF_PALETTEINDEXED8;
            break;
        case 16: {
            const BOOL b555 = pf->dwRBitMask == 0x7C00 && pf->dwGBitMask == 0x3E0 && pf->dwBBitMask == 0x1F;
            const BOOL b565 = pf->dwRBitMask == 0xF800 && pf->dwGBitMask == 0x7E0 && pf->dwBBitMask == 0x1F;
            pf->dwFlags |= (b555 || b565) ? DDPF_RGB : DDPF_FOURCC | DDPF_YUV;
            break;
        }
        case 24: pf->dwFlags |= DDPF_RGB; break;
        case 32: pf->dwFlags |= DDPF_RGB | DDPF_ALPHAPIXELS; break;
        default: break;
        }
    } else {
        pf->dwFlags |= DDPF_ZBUFFER;
    }
}

VOID vUnmapPrivateFourCC(DDPIXELFORMAT* pf, DDSCAPS* pCaps, DWORD dwFourCC) {
    pf->dwFlags &= ~DWORD(DDPF_RGB | DDPF_PALETTEINDEXED8 | DDPF_ZBUFFER);
    pf->dwFlags |= DDPF_FOURCC | DDPF_YUV;
    pf->dwFourCC = dwFourCC;
    if (bAgpForm(dwFourCC)) pCaps->dwCaps &= ~DWORD(DDSCAPS_NONLOCALVIDMEM);
}
