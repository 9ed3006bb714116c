// Portrait rotation: the rectangle transforms, the rotating pixel copies between a landscape buffer
// and the rotated block, and their selection by rotation code and pixel size.
#include "gastrel/core/modes.h"

#include <cstring>
#include <utility>

namespace {

void vOrder(RECTL* prcl) {
    if (prcl->left > prcl->right) std::swap(prcl->left, prcl->right);
    if (prcl->top > prcl->bottom) std::swap(prcl->top, prcl->bottom);
}

enum class Turn { A, B, Half };

// Source pixel (xSrc + j, ySrc + k) goes to the destination pixel the turn names.
template <typename T, Turn K>
VOID vCopyRotate(BYTE* pjDst, BYTE* pjSrc, LONG lDst, LONG lSrc, LONG xSrc, LONG ySrc, RECTL r, ULONG) {
    LONG cj = K == Turn::Half ? r.right - r.left : r.bottom - r.top;  // source columns
    LONG ck = K == Turn::Half ? r.bottom - r.top : r.right - r.left;  // source rows
    for (LONG k = 0; k < ck; ++k) {
        const T* ps = reinterpret_cast<const T*>(pjSrc + (ySrc + k) * lSrc) + xSrc;
        for (LONG j = 0; j < cj; ++j) {
            LONG x, y;
            if (K == Turn::A)
                x = r.right - 1 - k, y = r.top + j;
            else if (K == Turn::B)
                x = r.left + k, y = r.bottom - 1 - j;
            else
                x = r.right - 1 - j, y = r.bottom - 1 - k;
            reinterpret_cast<T*>(pjDst + y * lDst)[x] = ps[j];
        }
    }
}

VOID vCopyNoRotate(BYTE*, BYTE*, LONG, LONG, LONG, LONG, RECTL, ULONG) {}

struct Row {
    PFN_ROTATERECT pfRect, pfInverse;
    PFN_ROTATECOPY apfnRotate[3], apfnUnrotate[3];  // by pixel size 1, 2, 4
};
const Row kRows[3] = {
    {vRectRotateA, vRectRotateB, {vCopyNoRotate, vCopyRotate<USHORT, Turn::A>, vCopyRotate<ULONG, Turn::A>},
     {vCopyNoRotate, vCopyRotate<USHORT, Turn::B>, vCopyRotate<ULONG, Turn::B>}},
    {vRectRotateHalf, vRectRotateHalf,
     {vCopyRotate<BYTE, Turn::Half>, vCopyRotate<USHORT, Turn::Half>, vCopyRotate<ULONG, Turn::Half>},
     {vCopyRotate<BYTE, Turn::Half>, vCopyRotate<USHORT, Turn::Half>, vCopyRotate<ULONG, Turn::Half>}},
    {vRectRotateB, vRectRotateA, {vCopyNoRotate, vCopyRotate<USHORT, Turn::B>, vCopyRotate<ULONG, Turn::B>},
     {vCopyNoRotate, vCopyRotate<USHORT, Turn::A>, vCopyRotate<ULONG, Turn::A>}},
};

}  // namespace

VOID vRectRotateA(LONG, LONG cy, RECTL* p) {
    *p = {cy - p->top, p->left, cy - p->bottom, p->right};
    vOrder(p);
}

VOID vRectRotateB(LONG cx, LONG, RECTL* p) {
    *p = {p->top, cx - p->left, p->bottom, cx - p->right};
    vOrder(p);
}

VOID vRectRotateHalf(LONG cx, LONG cy, RECTL* p) {
    *p = {cx - p->left, cy - p->top, cx - p->right, cy - p->bottom};
    vOrder(p);
}

BOOL bInitRotationFunctions(HANDLE hDriver, ROTATIONINFO* prot, ULONG cjPel) {
    MINIPORT_VERSION mv;
    if (!bQueryVersion(hDriver, &mv)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bInitRotationFunctions - failed version check");
        return FALSE;
    }
    std::memset(prot, 0, sizeof *prot);
    prot->ulRotation = mv.ulRotation;
    if (mv.ulRotation == 0) return TRUE;
    int iSize = cjPel == 1 ? 0 : cjPel == 2 ? 1 : cjPel == 4 ? 2 : -1;
    if (mv.ulRotation > 3 || iSize < 0) return FALSE;
    const Row& r = kRows[mv.ulRotation - 1];
    prot->pfRotateRect = r.pfRect;
    prot->pfUnrotateRect = r.pfInverse;
    prot->pfnRotate = r.apfnRotate[iSize];
    prot->pfnUnrotate = r.apfnUnrotate[iSize];
    return TRUE;
}
