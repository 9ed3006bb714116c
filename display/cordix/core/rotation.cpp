// Portrait rotation: this driver's rotating pixel copies by mode, and the copies between the logical
// shadow and the rotated primary.
#include "cordix/core/modes.h"

namespace {

// The kinds of this driver's pixel copies are the family's turns: A column-reversed (Turn::B),
// B row-reversed (Turn::A), C the half turn.
template <typename T, Turn K>
void vCopy(BYTE* pjDst, BYTE* pjSrc, LONG lDst, LONG lSrc, LONG xSrc, LONG ySrc, RECTL* prcl, ULONG) {
    vCopyTurned<T, K>(pjDst, pjSrc, lDst, lSrc, xSrc, ySrc, *prcl);
}

// At one byte per pixel a quarter turn has no copy: both do nothing.
void vNoCopy(BYTE*, BYTE*, LONG, LONG, LONG, LONG, RECTL*, ULONG) {}

const ROTATIONROW<ROTATION> kRows[3] = {
    {vRectRotateA, vRectRotateB, {vNoCopy, vCopy<USHORT, Turn::B>, vCopy<ULONG, Turn::B>},
     {vNoCopy, vCopy<USHORT, Turn::A>, vCopy<ULONG, Turn::A>}},
    {vRectRotateHalf, vRectRotateHalf, {vCopy<BYTE, Turn::Half>, vCopy<USHORT, Turn::Half>, vCopy<ULONG, Turn::Half>},
     {vCopy<BYTE, Turn::Half>, vCopy<USHORT, Turn::Half>, vCopy<ULONG, Turn::Half>}},
    {vRectRotateB, vRectRotateA, {vNoCopy, vCopy<USHORT, Turn::A>, vCopy<ULONG, Turn::A>},
     {vNoCopy, vCopy<USHORT, Turn::B>, vCopy<ULONG, Turn::B>}},
};

}  // namespace

BOOL bInitRotationFunctions(HANDLE hDriver, ROTATION* prot, ULONG cjPixel) {
    return bSelectRotationFunctions(hDriver, prot, cjPixel, kRows);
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
