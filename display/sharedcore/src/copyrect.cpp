#include "sharedcore/copyrect.h"

#include <cstring>

namespace {
template <LONG cj>
VOID vCopyRows(BYTE* pjDst, const BYTE* pjSrc, LONG lDst, LONG lSrc, LONG xSrc, LONG ySrc, LONG left, LONG top, LONG right,
               LONG bottom) {
    for (LONG y = top; y < bottom; ++y)
        std::memcpy(pjDst + y * lDst + left * cj, pjSrc + (ySrc + y - top) * lSrc + xSrc * cj,
                    static_cast<size_t>(right - left) * cj);
}
}  // namespace

#define COPY_RECT_ARGS \
    BYTE *pjDst, const BYTE *pjSrc, LONG lDst, LONG lSrc, LONG xSrc, LONG ySrc, LONG left, LONG top, LONG right, LONG bottom, const ULONG*
VOID vCopyRect8(COPY_RECT_ARGS) { vCopyRows<1>(pjDst, pjSrc, lDst, lSrc, xSrc, ySrc, left, top, right, bottom); }
VOID vCopyRect16(COPY_RECT_ARGS) { vCopyRows<2>(pjDst, pjSrc, lDst, lSrc, xSrc, ySrc, left, top, right, bottom); }
VOID vCopyRect24(COPY_RECT_ARGS) { vCopyRows<3>(pjDst, pjSrc, lDst, lSrc, xSrc, ySrc, left, top, right, bottom); }
VOID vCopyRect32(COPY_RECT_ARGS) { vCopyRows<4>(pjDst, pjSrc, lDst, lSrc, xSrc, ySrc, left, top, right, bottom); }
#undef COPY_RECT_ARGS

PFN_COPYRECT pfnCopyRectFor(ULONG cjPel) {
    switch (cjPel) {
    case 1: return vCopyRect8;
    case 2: return vCopyRect16;
    case 3: return vCopyRect24;
    default: return vCopyRect32;
    }
}
