// Portrait rotation: the rectangle transforms, the pixel walk of the rotating copies, and the choice
// of a driver's workers by the miniport's rotation code and the pixel size.
#pragma once

#include <cstring>

#include "sharedcore/debug.h"
#include "sharedcore/version.h"

typedef VOID (*PFN_ROTATERECT)(LONG cx, LONG cy, RECTL* prcl);

// (x, y) becomes (H - y, x), (y, W - x) and (W - x, H - y); the result is well ordered.
VOID vRectRotateA(LONG cx, LONG cy, RECTL* prcl);
VOID vRectRotateB(LONG cx, LONG cy, RECTL* prcl);
VOID vRectRotateHalf(LONG cx, LONG cy, RECTL* prcl);

// Source pixel (xSrc + j, ySrc + k) goes to destination pixel A (right - 1 - k, top + j), B its
// inverse (left + k, bottom - 1 - j), or Half (right - 1 - j, bottom - 1 - k).
enum class Turn { A, B, Half };
template <typename T, Turn K>
inline VOID vCopyTurned(BYTE* pjDst, const BYTE* pjSrc, LONG lDst, LONG lSrc, LONG xSrc, LONG ySrc, const RECTL& r) {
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

// One rotation code's workers in a driver's rotation record `R` (fields ulRotation, pfnRotate,
// pfnUnrotate, pfRotateRect, pfUnrotateRect).
template <class R>
struct ROTATIONROW {
    PFN_ROTATERECT pfRect, pfInverse;
    decltype(R::pfnRotate) apfnRotate[3], apfnUnrotate[3];  // by pixel size 1, 2, 4
};

// The record zeroed and filled from the version reply's rotation code with the row of codes 1 to 3;
// code 0 leaves every worker null. FALSE for a failed query, a code above 3 or a pixel size other
// than 1, 2 or 4.
template <class R>
BOOL bSelectRotationFunctions(HANDLE hDriver, R* prot, ULONG cjPel, const ROTATIONROW<R> (&aRows)[3]) {
    MINIPORT_VERSION mv;
    if (!bQueryVersion(hDriver, &mv, gVersionTraces.pszRotation)) {
        if (mv.ulStatus != ~0u) vDebugPrint(DA_CORE | DL_DECISION, "bInitRotationFunctions - failed version check");
        return FALSE;
    }
    std::memset(prot, 0, sizeof *prot);
    prot->ulRotation = mv.ulRotation;
    if (mv.ulRotation == 0) return TRUE;
    int iSize = cjPel == 1 ? 0 : cjPel == 2 ? 1 : cjPel == 4 ? 2 : -1;
    if (mv.ulRotation > 3 || iSize < 0) return FALSE;
    const ROTATIONROW<R>& r = aRows[mv.ulRotation - 1];
    prot->pfRotateRect = r.pfRect;
    prot->pfUnrotateRect = r.pfInverse;
    prot->pfnRotate = r.apfnRotate[iSize];
    prot->pfnUnrotate = r.apfnUnrotate[iSize];
    return TRUE;
}
