// Portrait rotation: rectangle mappings and the rotating pixel copies between the logical shadow and
// the rotated primary.
#include "cordix/core/modes.h"

#include <cstring>
#include <utility>

namespace {

void vNormalise(RECTL* prcl) {
    if (prcl->left > prcl->right) std::swap(prcl->left, prcl->right);
    if (prcl->top > prcl->bottom) std::swap(prcl->top, prcl->bottom);
}
void vRotate90(LONG, LONG cy, RECTL* p) {
    *p = {cy - p->bottom, p->left, cy - p->top, p->right};
    vNormalise(p);
}
void vRotate180(LONG cx, LONG cy, RECTL* p) {
    *p = {cx - p->right, cy - p->bottom, cx - p->left, cy - p->top};
    vNormalise(p);
}
void vRotate270(LONG cx, LONG, RECTL* p) {
    *p = {p->top, cx - p->right, p->bottom, cx - p->left};
    vNormalise(p);
}

enum class Kind { A, B, C };

// Source pixel (xSrc + j, ySrc + k) goes to the destination pixel the kind names.
template <typename T, Kind K>
void vCopy(BYTE* pjDst, BYTE* pjSrc, LONG lDst, LONG lSrc, LONG xSrc, LONG ySrc, RECTL* prcl, ULONG) {
    LONG cxSrc, cySrc;  // extent of the source walked
    if (K == Kind::C)
        cxSrc = prcl->right - prcl->left, cySrc = prcl->bottom - prcl->top;
    else
        cxSrc = prcl->bottom - prcl->top, cySrc = prcl->right - prcl->left;
    for (LONG k = 0; k < cySrc; ++k) {
        const T* ps = reinterpret_cast<const T*>(pjSrc + (ySrc + k) * lSrc) + xSrc;
        for (LONG j = 0; j < cxSrc; ++j) {
            LONG x, y;
            if (K == Kind::A)
                x = prcl->left + k, y = prcl->bottom - 1 - j;
            else if (K == Kind::B)
                x = prcl->right - 1 - k, y = prcl->top + j;
            else
                x = prcl->right - 1 - j, y = prcl->bottom - 1 - k;
            reinterpret_cast<T*>(pjDst + y * lDst)[x] = ps[j];
        }
    }
}

struct Row {
    PFN_ROTATERECT pfRect, pfInverse;
    PFN_ROTATECOPY apfnRotate[3], apfnUnrotate[3];  // by pixel size 1, 2, 4
};
const Row kRows[3] = {
    {vRotate90, vRotate270, {nullptr, vCopy<USHORT, Kind::A>, vCopy<ULONG, Kind::A>},
     {nullptr, vCopy<USHORT, Kind::B>, vCopy<ULONG, Kind::B>}},
    {vRotate180, vRotate180, {vCopy<BYTE, Kind::C>, vCopy<USHORT, Kind::C>, vCopy<ULONG, Kind::C>},
     {vCopy<BYTE, Kind::C>, vCopy<USHORT, Kind::C>, vCopy<ULONG, Kind::C>}},
    {vRotate270, vRotate90, {nullptr, vCopy<USHORT, Kind::B>, vCopy<ULONG, Kind::B>},
     {nullptr, vCopy<USHORT, Kind::A>, vCopy<ULONG, Kind::A>}},
};

// At one byte per pixel a quarter turn has no copy: both do nothing.
void vNoCopy(BYTE*, BYTE*, LONG, LONG, LONG, LONG, RECTL*, ULONG) {}

}  // namespace

BOOL bInitRotationFunctions(HANDLE hDriver, ROTATION* prot, ULONG cjPixel) {
    MINIPORT_VERSION mv;
    if (!bQueryVersion(hDriver, &mv, "bInitRotationFunctions - failed to get Kel version")) {
        if (mv.ulStatus != ~0u) vDebugPrint(DA_CORE | DL_DECISION, "bInitRotationFunctions - failed version check");
        return FALSE;
    }
    std::memset(prot, 0, sizeof *prot);
    prot->ulRotation = mv.ulRotation;
    if (mv.ulRotation == 0) return TRUE;
    if (mv.ulRotation > 3) return FALSE;
    int iSize = cjPixel == 1 ? 0 : cjPixel == 2 ? 1 : cjPixel == 4 ? 2 : -1;
    if (iSize < 0) return FALSE;
    const Row& r = kRows[mv.ulRotation - 1];
    prot->pfRotateRect = r.pfRect;
    prot->pfUnrotateRect = r.pfInverse;
    prot->pfnRotate = r.apfnRotate[iSize] ? r.apfnRotate[iSize] : vNoCopy;
    prot->pfnUnrotate = r.apfnUnrotate[iSize] ? r.apfnUnrotate[iSize] : vNoCopy;
    return TRUE;
}

VOID vRotateSurface(PDEV* ppdev, POINTL* pptl, RECTL* prcl, DSURF* pdsurf, BYTE* pjShadow, LONG lShadow) {
    RECTL rcl = *prcl;
    ROTATION& rot = ppdev->rotation;
    rot.pfRotateRect(pdsurf->cx, pdsurf->cy, &rcl);
    CDX_ASSERT(rot.pfnRotate, "vRotateSurface - rotation function is NULL!");
    if (!rot.pfnRotate) return;
    CH* pch = pdsurf->pch;
    rot.pfnRotate(reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->pjLinear)), pjShadow,
                  static_cast<LONG>(pch->lPitch), lShadow, pptl->x, pptl->y, &rcl, 0);
}

VOID vUnrotateSurface(PDEV* ppdev, POINTL* pptl, RECTL* prcl, DSURF* pdsurf, BYTE* pjShadow, LONG lShadow) {
    RECTL rcl = {pptl->x, pptl->y, pptl->x + (prcl->right - prcl->left), pptl->y + (prcl->bottom - prcl->top)};
    ROTATION& rot = ppdev->rotation;
    rot.pfRotateRect(pdsurf->cx, pdsurf->cy, &rcl);
    CDX_ASSERT(rot.pfnUnrotate, "vUnrotateSurface - rotation function is NULL!");
    if (!rot.pfnUnrotate) return;
    CH* pch = pdsurf->pch;
    rot.pfnUnrotate(pjShadow, reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->pjLinear)), lShadow,
                    static_cast<LONG>(pch->lPitch), rcl.left, rcl.top, prcl, 0);
}
