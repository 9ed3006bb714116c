#include "sharedcore/ddraw.h"

VOID vFillDdCallbacks(DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks, BOOL bOverlay) {
    pCallBacks->dwFlags = DDHAL_CB32_MAPMEMORY | DDHAL_CB32_GETSCANLINE | DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_CANCREATESURFACE |
                          DDHAL_CB32_CREATESURFACE;
    pCallBacks->CreateSurface = DdCreateSurface;
    pCallBacks->WaitForVerticalBlank = DdWaitForVerticalBlank;
    pCallBacks->CanCreateSurface = DdCanCreateSurface;
    pCallBacks->GetScanLine = DdGetScanLine;
    pCallBacks->MapMemory = DdMapMemory;
    pSurfaceCallBacks->dwFlags |= DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK | DDHAL_SURFCB32_UNLOCK |
                                  DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_SETCOLORKEY | DDHAL_SURFCB32_GETBLTSTATUS | DDHAL_SURFCB32_GETFLIPSTATUS;
    pSurfaceCallBacks->DestroySurface = DdDestroySurface;
    pSurfaceCallBacks->Flip = DdFlip;
    pSurfaceCallBacks->Lock = DdLock;
    pSurfaceCallBacks->Unlock = DdUnlock;
    pSurfaceCallBacks->Blt = DdBlt;
    pSurfaceCallBacks->SetColorKey = DdSetColorKey;
    pSurfaceCallBacks->GetBltStatus = DdGetBltStatus;
    pSurfaceCallBacks->GetFlipStatus = DdGetFlipStatus;
    if (!bOverlay) return;
    pSurfaceCallBacks->dwFlags |= DDHAL_SURFCB32_UPDATEOVERLAY | DDHAL_SURFCB32_SETOVERLAYPOSITION;
    pSurfaceCallBacks->UpdateOverlay = DdUpdateOverlay;
    pSurfaceCallBacks->SetOverlayPosition = DdSetOverlayPosition;
}

ULONG ulVideoFourCCDatatype(DWORD dwFourCC) {
    switch (dwFourCC) {
    case MAKEFOURCC('Y', 'U', 'Y', '2'): return 11;
    case MAKEFOURCC('U', 'Y', 'V', 'Y'): return 12;
    case MAKEFOURCC('Y', 'V', 'U', '9'):
    case MAKEFOURCC('I', 'F', '0', '9'): return 16;
    case MAKEFOURCC('Y', 'V', '1', '2'):
    case MAKEFOURCC('I', 'M', 'C', '4'):
    case MAKEFOURCC('M', '2', 'R', '4'):
    case MAKEFOURCC('M', '2', 'A', 'M'): return 17;
    case MAKEFOURCC('V', 'B', 'I', 'D'): return 7;
    default: return DT_NONE;
    }
}

ULONG ulRgbBumpOrZDatatype(const DDPIXELFORMAT* pddpf) {
    const DWORD fl = pddpf->dwFlags;
    if (fl & DDPF_BUMPDUDV) {
        const DWORD u = pddpf->dwBumpDuBitMask, v = pddpf->dwBumpDvBitMask, l = pddpf->dwBumpLuminanceBitMask;
        if (!(fl & DDPF_BUMPLUMINANCE)) return u == 0xFF && v == 0xFF00 ? 49 : DT_NONE;
        if (u == 0x1F && v == 0x3E0 && l == 0xFC00) return 50;
        if (u == 0xFF && v == 0xFF00 && l == 0xFF0000) return 51;
        return DT_NONE;
    }
    if (fl & DDPF_ZBUFFER) {
        switch (pddpf->dwZBufferBitDepth) {
        case 16: return 18;
        case 24: return 20;
        case 32: return 21;
        default: return DT_NONE;
        }
    }
    if (fl & DDPF_RGB) {
        switch (pddpf->dwRGBBitCount) {
        case 8: return (fl & DDPF_PALETTEINDEXED8) ? 2 : 7;
        case 15:
        case 16: return pddpf->dwRBitMask == 0x7C00 ? 3 : 4;
        case 24: return 5;
        case 32: return 6;
        default: return DT_NONE;
        }
    }
    return DT_NONE;
}

ULONG ulDatatypeToBpp(ULONG ul) {
    switch (ul) {
    case 0: return 2;
    case 1: return 4;
    case 2: case 7: case 8: case 9: case 36: case 37: case 38: case 39: case 40: return 8;
    case 3: case 4: case 10: case 11: case 12: case 15: case 17: case 18: case 33: case 34: case 41: case 49: case 50: return 16;
    case 5: return 24;
    case 6: case 14: case 20: case 21: case 35: case 48: case 51: return 32;
    case 16: case 32: return 9;
    default: return 0;
    }
}
