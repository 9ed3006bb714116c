// The library's record on each DirectDraw surface: where the engine finds it, its pitch and size
// words and its texel format, with the hooks DirectDraw calls on allocation, destruction and keys.
#include <cstring>

#include "gastrel/core/debug.h"
#include "gastrel/d3d/d3d.h"

namespace {

// Builds one D3DSURFDATA record per DirectDraw surface and keeps its address in the surface's
// dwReserved1, where pD3DSurfData finds it again. bD3DCreateSurface goes through
// bD3DAttachSurfaceData, which fills the record along one of three paths (texture, FOURCC, other)
// and stores the pointer last. vD3DDestroySurface undoes this, and the field functions hand out
// pointers into the live record by number. vD3DSetColorKey goes from the record through the handle
// table to a texture object, so it needs an attached record.
constexpr ULONG kCrtcPitch = 0x22C;

ULONG round_up(ULONG v, ULONG a) { return (v + a - 1) & ~(a - 1); }

// The field of a record by number; null for a number without one.
PVOID field_of(D3DSURFDATA* p, ULONG n) {
    // The result points into the record itself, so a write through it changes the surface's state,
    // and it dangles once vD3DDestroySurface frees the record. Number 6 gives the whole record.
    if (!p) return nullptr;
    switch (n) {
    case 1: return &p->ulOffset;
    case 2: return &p->ulLevelOffset;
    case 3: return &p->ulFlags;
    case 6: return p;
    case 7: return &p->ulAddress;
    case 8: return &p->lNonLocal;
    case 9: return &p->ulPixelFlags;
    case 10: return &p->ulPitchCode;
    case 11: return &p->aulRenderer[0];
    case 12: return &p->ulLastUseLow;
    case 13: return &p->ulLastUseHigh;
    case 14: return &p->ulTexelFormat;
    case 15: return &p->aulRenderer[1];
    case 16: return &p->aulRenderer[2];
    case 20: return p->apContext;
    case 21: return &p->pDdLcl;
    case 22: return &p->hSurface;
    case 25: return &p->ulAux;
    case 26: return &p->ulOffset32;
    case 27: return &p->ulPitch8;
    case 28: return &p->ulLog2Width;
    case 29: return &p->ulLog2Size;
    case 30: return &p->ulSize;
    default: return nullptr;
    }
}

}  // namespace

D3DSURFDATA* pD3DSurfData(DD_SURFACE_LOCAL* lcl) {
    // 0 and 1 both count as no record; only larger values are taken as a pointer.
    if (!lcl || lcl->dwReserved1 <= 1) return nullptr;
    return reinterpret_cast<D3DSURFDATA*>(lcl->dwReserved1);
}

PVOID uD3DSurfField(PDEV*, DD_SURFACE_LOCAL* lcl, ULONG iField) { return field_of(pD3DSurfData(lcl), iField); }
PVOID uD3DSurfFieldOf(PVOID pSurfData, ULONG iField) { return field_of(static_cast<D3DSURFDATA*>(pSurfData), iField); }

// Counts halvings until the value is odd or 1: 256 gives 8, but 12 gives 2 because it stops at 3.
// 0 and 1 give 0.
ULONG ulD3DLog2(ULONG ul) {
    ULONG n = 0;
    while (ul > 1 && !(ul & 1)) ul >>= 1, ++n;
    return n;
}

ULONG ulD3DTexelFormat(const DDPIXELFORMAT* pf) {
    ULONG code = 0;
    if (pf->dwFlags & DDPF_FOURCC) {
        switch (pf->dwFourCC) {
        case MAKEFOURCC('Y', 'V', 'U', '9'):
        case MAKEFOURCC('I', 'F', '0', '9'): code = 9; break;
        case MAKEFOURCC('Y', 'V', '1', '2'):
        case MAKEFOURCC('M', 'C', '1', '2'):
        case MAKEFOURCC('M', 'C', 'A', 'M'):
        case MAKEFOURCC('M', 'C', 'R', '4'): code = 10; break;
        case MAKEFOURCC('Y', 'U', 'Y', '2'): code = 11; break;
        case MAKEFOURCC('U', 'Y', 'V', 'Y'): code = 12; break;
        default: code = 0; break;
        }
        return code << 8;
    }
    switch (pf->dwRGBBitCount) {
    case 4:
        code = (pf->dwFlags & DDPF_PALETTEINDEXED4) ? 1 : (pf->dwFlags & DDPF_PALETTEINDEXED8) ? 2 : 7;
        break;
    case 8: code = (pf->dwFlags & DDPF_PALETTEINDEXED8) ? 2 : 7; break;
    // The red mask tells the 16-bit layouts apart: 0xF800 is 5-6-5, 0x7C00 has five bits of red
    // below the top bit, and any other mask falls to 15.
    case 16: code = pf->dwRBitMask == 0xF800 ? 4 : pf->dwRBitMask == 0x7C00 ? 3 : 15; break;
    case 24: code = (pf->dwFlags & DDPF_ZBUFFER) ? 6 : 5; break;
    case 32: code = 6; break;
    default: code = 0; break;
    }
    return code << 8;
}

ULONG ulD3DPitchCode(D3DDEVICEDATA* pDev, ULONG cjPitch) {
    // Starts at entry 1 so that 0 can mean that no entry matches.
    for (ULONG i = 1; i < 20; ++i)
        if (pDev->aulPitchTable[i] == cjPitch) return i;
    return 0;
}

BOOL bD3DAttachSurfaceData(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl) {
    if (pD3DSurfData(lcl)) return TRUE;
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    auto* p = static_cast<D3DSURFDATA*>(pDdHslSharedMemCalloc(D3D_SURFDATA_BYTES));
    if (!p) return FALSE;
    p->dwSize = D3D_SURFDATA_BYTES;
    // A reference, not a copy: the YUY2 and UYVY cases below write their masks back into the
    // surface's own pixel format.
    DDPIXELFORMAT& pf = gbl->ddpfSurface;
    p->ulTexelFormat = ulD3DTexelFormat(&pf);
    p->ulPixelFlags = pf.dwFlags;
    const ULONG V = static_cast<ULONG>(gbl->fpVidMem), B = pDev->ulFbBase;
    const DWORD caps = lcl->ddsCaps.dwCaps;
    const BOOL bAgp = (caps & DDSCAPS_NONLOCALVIDMEM) != 0;
    ULONG width = gbl->wWidth;
    if (caps & DDSCAPS_TEXTURE) {
        if (bAgp) {
            // Rounds up to 128 bytes and sets bit 25 for non-local memory: V = 0x1010 gives
            // 0x2001080.
            p->ulOffset = ((V + 127) & ~127u) | 0x2000000;
            p->ulAux = 0;
            p->ulAddress = V;
            p->lNonLocal = 1;
            p->ulLevelOffset = p->ulOffset;
        } else {
            // The absolute address V + B is what gets aligned, then the base is taken off again to
            // leave an offset into the frame buffer.
            p->ulOffset = ((V + B + 127) & ~127u) - B;
            p->ulAddress = V + B;
            p->lNonLocal = 0;
            p->ulLevelOffset = V;
        }
        p->ulFlags |= SD_VALID;
        p->ulOffset32 = p->ulOffset >> 5;
        p->ulPitch8 = (width < 8 ? 8 : width) / 8;
        // Two 4-bit texels share a byte, so the logarithms and size below count bytes: 64 texels
        // become 32, logarithm 5. ulPitch8 is taken before this and still counts texels.
        if (pf.dwRGBBitCount == 4) width /= 2;
        p->ulLog2Width = ulD3DLog2(width);
        p->ulLog2Size = ulD3DLog2(width > gbl->wHeight ? width : gbl->wHeight);
        // Height in the high word, width rounded up to 32 in the low: 20 by 16 gives 0x00100020.
        p->ulSize = (gbl->wHeight << 16) | round_up(width, 32);
    } else if (pf.dwFlags & DDPF_FOURCC) {
        ULONG cjRow, ulUnit = 1;
        switch (pf.dwFourCC) {
        case MAKEFOURCC('Y', 'V', '1', '2'):
        case MAKEFOURCC('I', 'M', 'C', '4'):
            cjRow = round_up(width, 32);
            p->ulFlags |= SD_PLANAR;
            break;
        case MAKEFOURCC('I', 'F', '0', '9'):
        case MAKEFOURCC('Y', 'V', 'U', '9'):
            cjRow = round_up(width, 64);
            p->ulFlags |= SD_PLANAR;
            break;
        case MAKEFOURCC('Y', 'U', 'Y', '2'):
        case MAKEFOURCC('U', 'Y', 'V', 'Y'): {
            const BOOL bYuy2 = pf.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2');
            pf.dwYUVBitCount = 16;
            pf.dwYBitMask = bYuy2 ? 0x00FF00FF : 0xFF00FF00;
            pf.dwUBitMask = bYuy2 ? 0xFF00 : 0xFF;
            pf.dwVBitMask = bYuy2 ? 0xFF000000 : 0xFF0000;
            // Two bytes a pixel, rounded up to 16: width 10 gives 32 bytes, and ulUnit 2 turns
            // that into 16 pixels, an ulPitch8 of 2.
            cjRow = (2 * width + 15) & ~15u;
            ulUnit = 2;
            break;
        }
        case MAKEFOURCC('V', 'B', 'I', 'D'): cjRow = width; break;
        default:
            // dwReserved1 is not yet set, so freeing the record here leaves the surface as if
            // never attached.
            bDdHslSharedMemFree(p);
            return FALSE;
        }
        p->ulAux = 0;
        p->ulOffset = p->ulLevelOffset = V | 0x2000000;
        p->ulAddress = V;
        p->lNonLocal = bAgp ? 1 : -1;
        p->ulFlags |= SD_VALID;
        p->ulPitch8 = cjRow / ulUnit / 8;
    } else {
        const BOOL bZ = (caps & DDSCAPS_ZBUFFER) != 0;
        const ULONG bits = pf.dwRGBBitCount;
        // A 24-bit depth buffer takes 4 bytes a pixel, and depths under 8 bits count as 1 byte.
        const ULONG b = bits == 4 ? 1 : (bZ && bits == 24) ? 4 : bits / 8 ? bits / 8 : 1;
        // 24-bit colour states its pitch in units three times finer: width 100 rounds to 128
        // pixels, and ulPitch8 becomes 48 instead of 16.
        const ULONG r = bits == 24 && !bZ ? 3 : 1;
        ULONG cjPitch;
        ULONG address = V + B;
        const BOOL bChain = (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) ||
                            ((caps & DDSCAPS_BACKBUFFER) && !(caps & DDSCAPS_OVERLAY));
        if (bChain && !bZ) {
            // Displayed surfaces take their pitch from the CRTC register, not from their width.
            // The low ten bits count groups of 8 pixels: 128 means 1024 pixels, or 4096 bytes at
            // 32 bits. Without mapped registers the pitch is 0.
            const ULONG crtc = pDev->pjMmio ? READ_REGISTER_ULONG(reinterpret_cast<ULONG*>(pDev->pjMmio + kCrtcPitch)) : 0;
            p->ulPitch8 = (crtc & 0x3FF) * r;
            cjPitch = p->ulPitch8 * 8 * b;
            p->ulSize = (round_up(gbl->wHeight, 16) << 16) | (p->ulPitch8 * 8);
        } else if (bZ) {
            cjPitch = b * round_up(width, 32);
            p->ulPitch8 = cjPitch / b / 8;
            p->ulSize = (gbl->wHeight << 16) | width;
        } else {
            cjPitch = b * round_up(width, 32);
            p->ulPitch8 = r * cjPitch / b / 8;
            p->ulSize = (gbl->wHeight << 16) | round_up(width, 32);
        }
        p->ulAddress = address;
        p->lNonLocal = 0;
        p->ulFlags |= SD_VALID;
        p->ulOffset = p->ulLevelOffset = address - B;
        // 0 when the pitch is not in the device's table.
        p->ulPitchCode = ulD3DPitchCode(pDev, cjPitch);
    }
    p->ulOffset32 = p->ulOffset >> 5;
    p->pDevice = pDev;
    // Stored only once the record is complete, as pD3DSurfData treats any stored pointer as a
    // finished record.
    lcl->dwReserved1 = reinterpret_cast<ULONG_PTR>(p);
    return TRUE;
}

BOOL bD3DCreateSurface(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl) {
    // The parameter hides the function of the same name, hence the global qualifier.
    D3DDEVICEDATA* pDev = ::pD3DDevice(pD3DDevice);
    return pDev && lcl && bD3DAttachSurfaceData(pDev, lcl);
}

VOID vD3DDestroySurface(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl) {
    D3DDEVICEDATA* pDev = ::pD3DDevice(pD3DDevice);
    if (!pDev || !lcl) return;
    // Runs first, while the surface still has its record.
    vD3DReleaseSurfaceHandle(pDev, lcl);
    if (D3DSURFDATA* p = pD3DSurfData(lcl)) {
        // A texture object still pointing at this record loses it with the record.
        bDdHslSharedMemFree(p);
        // Keeps later lookups from finding freed memory and lets a repeated destroy skip the free.
        lcl->dwReserved1 = 0;
    }
}

VOID vD3DSetColorKey(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl) {
    D3DDEVICEDATA* pDev = ::pD3DDevice(pD3DDevice);
    if (!pDev || !lcl || !lcl->lpSurfMore || !pDev->pHandleTable) return;
    D3DSURFDATA* p = pD3DSurfData(lcl);
    // bD3DAttachSurfaceData does not fill in pDdLcl, so a key set before something else does is
    // ignored.
    if (!p || !p->pDdLcl) return;
    D3DHANDLEPAIR* pPair = pD3DFindPair(pDev->pHandleTable, p->pDdLcl, nullptr);
    const ULONG h = lcl->lpSurfMore->dwSurfaceHandle;
    // Entry 0 holds the bound of the handle array, not a handle: with 16 there, 1 to 15 are
    // accepted.
    if (!pPair || !h || h >= pPair->pulHandles[0]) return;
    PVOID pObject = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pPair->pulHandles[h]));
    // The cast below is valid only for video-memory textures; other objects in the table have a
    // different layout.
    if (!bD3DIsVidTexture(pObject)) return;
    auto* pTex = static_cast<D3DTEXTUREDATA*>(pObject);
    pTex->ulLclFlags = lcl->dwFlags;
    pTex->ulColorKey = lcl->ddckCKSrcBlt.dwColorSpaceLowValue;
}
