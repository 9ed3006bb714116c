// DdCanCreateSurface: which formats, kinds and sizes the driver places.
#include "cordix/ddraw/surface.h"
#include "nt/status.h"

namespace {

// Returns FALSE so that a check can refuse and leave in one statement. A null pszWhy refuses
// without a message.
BOOL bRefuse(DD_CANCREATESURFACEDATA* lpData, HRESULT hr, PCSTR pszWhy) {
    if (pszWhy) vDebugPrint(DL_DECISION, "%s", pszWhy);
    lpData->ddRVal = hr;
    return FALSE;
}

BOOL bBumpDisabled(PDEV* ppdev) { return (ppdev->flMiniportCaps & MPCAPS_NO_BUMPMAP) != 0; }

// Zero is refused explicitly, because the bit test alone would pass it. For 256, 256 & 255 is 0;
// for 96, 96 & 95 is 64.
BOOL bIsPowerOfTwo(DWORD dw) { return dw && !(dw & (dw - 1)); }

// The 555 format without alpha is no 3D destination.
BOOL bIs555Destination(const DDPIXELFORMAT& pf, DWORD dwCaps) {
    // A green mask of 0x3E0 is five bits wide, where 565 has 0x7E0. The caps are compared with
    // 0x7000 as a whole, so one further cap bit makes that half of the test fail.
    return pf.dwRGBBitCount == 16 && pf.dwGBitMask == 0x3E0 && !(pf.dwFlags & DDPF_ALPHAPIXELS) &&
           (dwCaps == 0x7000 || (dwCaps & DDSCAPS_OFFSCREENPLAIN));
}

// A null format stands for the primary's, taken from the device.
ULONG ulDatatypeOf(PDEV* ppdev, const DDPIXELFORMAT* pf) { return pf ? ulDatatypeFromPixelFormat(pf) : ulDatatypeFromPDEV(ppdev); }

BOOL CanCreateOverlaySurface(DD_CANCREATESURFACEDATA* lpData, BOOL bFormat) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    if (ulDatatypeToOverlayFormat(ulDatatypeOf(ppdev, bFormat ? &lpData->lpDDSurfaceDesc->ddpfPixelFormat : nullptr)) == DT_NONE)
        return bRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Overlay Surface Not Supported!");
    return TRUE;
}

// Without bFormat the primary's format is judged instead of the one in the description. The cube,
// volume and mip rules run only for the larger description.
BOOL CanCreateTextureSurface(DD_CANCREATESURFACEDATA* lpData, BOOL bFormat) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    DDSURFACEDESC* pDesc = lpData->lpDDSurfaceDesc;
    if (bBumpDisabled(ppdev)) return bRefuse(lpData, E_NOTIMPL, "Bumpmapped texture is disabled");
    if (ulDatatypeToTextureFormat(ulDatatypeOf(ppdev, bFormat ? &pDesc->ddpfPixelFormat : nullptr)) == DT_NONE)
        return bRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Texture Surface Not Supported!");
    // dwSize tells which description the caller passed; the cast and the fields behind it are
    // valid only when it matches.
    if (pDesc->dwSize == sizeof(DDSURFACEDESC2)) {
        auto* pDesc2 = reinterpret_cast<DDSURFACEDESC2*>(pDesc);
        const DWORD dwCaps2 = pDesc2->ddsCaps.dwCaps2;
        // The mip count means something only with its flag set, and a count of 1 is the surface
        // alone.
        const BOOL bMipped = (pDesc2->dwFlags & DDSD_MIPMAPCOUNT) && pDesc2->dwMipMapCount > 1;
        if ((dwCaps2 & DDSCAPS2_CUBEMAP) && bMipped)
            return bRefuse(lpData, E_NOTIMPL, "MipMapped CubeMaps are not supported on T9");
        DDPIXELFORMAT& pf = pDesc2->ddpfPixelFormat;
        if ((dwCaps2 & DDSCAPS2_CUBEMAP) && (pDesc2->ddsCaps.dwCaps & DDSCAPS_3DDEVICE) && pf.dwRGBBitCount == 16 &&
            pf.dwGBitMask == 0x3E0 && !(pf.dwFlags & DDPF_ALPHAPIXELS)) {
            // The request itself is changed here: a cube map render target asked for as 555
            // becomes 565 in the caller's description. The blue mask is the same in both formats
            // and stays.
            pf.dwRBitMask = 0xF800;
            pf.dwGBitMask = 0x7E0;
        }
        if (dwCaps2 & DDSCAPS2_VOLUME) {
            if (bMipped) return bRefuse(lpData, E_NOTIMPL, "MipMapped VolumeMaps are not supported on T9");
            if (!bIsPowerOfTwo(pDesc2->dwWidth) || !bIsPowerOfTwo(pDesc2->dwHeight))
                return bRefuse(lpData, E_NOTIMPL, "VolumeMap Width/Height must be power of 2");
            // The limits are inclusive and width has its own: 512 x 256 x 256 passes, while 256 x
            // 512 is refused for its height. Depth need not be a power of two.
            if (pDesc2->dwWidth > 512 || pDesc2->dwHeight > 256 || pDesc2->dwDepth > 256)
                return bRefuse(lpData, E_NOTIMPL, "VolumeMap dimensions too big");
        }
    }
    return TRUE;
}

// The format is read from the description without a fallback to the primary's, so this may be
// called only when the request carries one.
BOOL CanCreateZBufferSurface(DD_CANCREATESURFACEDATA* lpData) {
    if (ulDatatypeToZFormat(ulDatatypeFromPixelFormat(&lpData->lpDDSurfaceDesc->ddpfPixelFormat)) == DT_NONE)
        return bRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given ZBuffer Surface Format Not Supported!");
    return TRUE;
}

BOOL CanCreateCaptureSurface(DD_CANCREATESURFACEDATA* lpData) {
    if (ulDatatypeToCaptureFormat(ulDatatypeFromPixelFormat(&lpData->lpDDSurfaceDesc->ddpfPixelFormat)) == DT_NONE)
        return bRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given CaptureSurface Not Supported!");
    return TRUE;
}

// Widths up to 32 are refused before the format is looked at; 33 is the first to pass. bOGLB asks
// whether the format can be a colour target, otherwise whether the 2D engine has a class for it.
BOOL CanCreateOffScreenPlainSurface(DD_CANCREATESURFACEDATA* lpData, BOOL bOGLB) {
    const DDSURFACEDESC* pDesc = lpData->lpDDSurfaceDesc;
    if (pDesc->dwWidth <= 32) return bRefuse(lpData, DDERR_INVALIDPIXELFORMAT, nullptr);
    const ULONG ulDatatype = ulDatatypeFromPixelFormat(&pDesc->ddpfPixelFormat);
    if ((bOGLB ? ulDatatypeToColorFormat(ulDatatype) : ulDatatypeTo2DClass(ulDatatype)) == DT_NONE)
        return bRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Offscreen Plain Surface Not Supported!");
    return TRUE;
}

// A private FourCC checked as the plain format it stands for.
template <typename F>
VOID vCheckMapped(DD_CANCREATESURFACEDATA* lpData, F check) {
    DDSURFACEDESC* pDesc = lpData->lpDDSurfaceDesc;
    // Read before the mapping, since the unmapping below needs the original code. The check
    // reports through ddRVal, so the unmapping runs whatever it decided.
    const DWORD dwFourCC = pDesc->ddpfPixelFormat.dwFourCC;
    vMapPrivateFourCC(&pDesc->ddpfPixelFormat, &pDesc->ddsCaps);
    check();
    vUnmapPrivateFourCC(&pDesc->ddpfPixelFormat, &pDesc->ddsCaps, dwFourCC);
}

}  // namespace

// The verdict is in ddRVal, not in the return value: a refusal still returns DDHAL_DRIVER_HANDLED,
// and the BOOL results of the checks are ignored here.
DWORD APIENTRY DdCanCreateSurface(DD_CANCREATESURFACEDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    DDSURFACEDESC* pDesc = lpData->lpDDSurfaceDesc;
    const DWORD dwCaps = pDesc->ddsCaps.dwCaps;
    const BOOL bFormat = lpData->bIsDifferentPixelFormat;
    DDPIXELFORMAT& pf = pDesc->ddpfPixelFormat;
    // The checks write ddRVal only to refuse, so whatever reaches none of them is accepted.
    lpData->ddRVal = DD_OK;
    if (bFormat && bBumpDisabled(ppdev) && (pf.dwFlags & DDPF_BUMPDUDV)) {
        bRefuse(lpData, E_NOTIMPL, "Bumpmapped texture is disabled");
        return DDHAL_DRIVER_HANDLED;
    }
    // Non-local video memory is for textures only. Other requests go back as not handled, without
    // a refusal in ddRVal.
    if ((dwCaps & DDSCAPS_NONLOCALVIDMEM) && !(dwCaps & DDSCAPS_TEXTURE)) {
        vDebugPrint(DL_DECISION, "We only support Texutes in AGP now");
        return DDHAL_DRIVER_NOTHANDLED;
    }
    if ((dwCaps & DDSCAPS_3DDEVICE) && bFormat) {
        CDX_ASSERT(pDesc->dwFlags & DDSD_PIXELFORMAT, "Pixel format not present");
        if (bIs555Destination(pf, dwCaps)) {
            bRefuse(lpData, E_NOTIMPL, "Failing 555 Pixel Format for 3D Dest.");
            return DDHAL_DRIVER_HANDLED;
        }
    }
    // Only the larger description has dwCaps3, read here as the multi-sample type. Types 0 to 4
    // pass, but a texture that is also a render target must have 0.
    if ((dwCaps & DDSCAPS_3DDEVICE) && pDesc->dwSize == sizeof(DDSURFACEDESC2)) {
        const DWORD dwType = reinterpret_cast<DDSURFACEDESC2*>(pDesc)->ddsCaps.dwCaps3;
        if (dwType > 4) {
            bRefuse(lpData, E_NOTIMPL, "Unsupported Multi-Sample type");
            return DDHAL_DRIVER_HANDLED;
        }
        if ((dwCaps & DDSCAPS_TEXTURE) && dwType) {
            bRefuse(lpData, E_NOTIMPL, "Multi-Sampling not suppored when rendering into textures");
            return DDHAL_DRIVER_HANDLED;
        }
    }
    const BOOL bAgp = (ppdev->flStatus & STAT_AGP_HEAP) != 0;
    if (bFormat) {
        // The first matching cap decides, so a surface marked both overlay and texture is checked
        // as an overlay alone.
        if (dwCaps & DDSCAPS_OVERLAY) CanCreateOverlaySurface(lpData, TRUE);
        else if (dwCaps & DDSCAPS_TEXTURE) CanCreateTextureSurface(lpData, TRUE);
        else if (dwCaps & DDSCAPS_ZBUFFER) CanCreateZBufferSurface(lpData);
        else if (dwCaps & DDSCAPS_VIDEOPORT) CanCreateCaptureSurface(lpData);
        else if ((dwCaps & DDSCAPS_OFFSCREENPLAIN) && (pf.dwFlags & DDPF_FOURCC)) {
            // The OGN codes count as private only with an AGP heap; without one they fall through
            // to the plain offscreen check under their own FourCC. DDES is accepted with no check
            // at all.
            const DWORD dw = pf.dwFourCC;
            if (dw == fcc('O', 'G', 'L', 'T') || (bAgp && dw == fcc('O', 'G', 'N', 'T')))
                vCheckMapped(lpData, [&] { CanCreateTextureSurface(lpData, TRUE); });
            else if (dw == fcc('O', 'G', 'L', 'Z') || dw == fcc('O', 'G', 'L', 'S') ||
                     (bAgp && (dw == fcc('O', 'G', 'N', 'Z') || dw == fcc('O', 'G', 'N', 'S'))))
                vCheckMapped(lpData, [&] { CanCreateZBufferSurface(lpData); });
            else if (dw == fcc('O', 'G', 'L', 'B'))
                vCheckMapped(lpData, [&] { CanCreateOffScreenPlainSurface(lpData, TRUE); });
            else if (dw != fcc('D', 'D', 'E', 'S'))
                CanCreateOffScreenPlainSurface(lpData, FALSE);
        } else {
            // Everything else with a format lands here, marked offscreen plain or not, so the
            // width limit applies to it too.
            CanCreateOffScreenPlainSurface(lpData, FALSE);
        }
    } else if (dwCaps & DDSCAPS_OVERLAY) {
        CanCreateOverlaySurface(lpData, FALSE);
    } else if (dwCaps & DDSCAPS_TEXTURE) {
        CanCreateTextureSurface(lpData, FALSE);
    } else {
        // A surface in the primary's format that is neither overlay nor texture needs no check and
        // keeps DD_OK.
        vDebugPrint(DL_DECISION, "Same pixel format as primary display");
    }
    return DDHAL_DRIVER_HANDLED;
}
