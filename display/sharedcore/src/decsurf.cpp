#include "sharedcore/decsurf.h"

ULONG cyDecPictureExtra(ULONG w64, ULONG h) {
    ULONG b = w64 * 3 / 2;
    return (b * h + 0x7FF + 2 * ((0x800 - ((w64 * h / 4) & 0x7FF)) & 0x7FF)) / b - h;
}

ULONG cyDecAuxPad(ULONG w64, ULONG* ph, BOOL bFirst) {
    if (!bFirst) return cyDecPictureExtra(w64, *ph);
    ULONG b = w64 * 3 / 2, h = *ph = ulDecAtLeast256By16(*ph);
    return (b * h + 0x7FF) / b - h;
}

ULONG cyDecTargetExtra(ULONG w64, ULONG h, BOOL bFirst) {
    ULONG row = 2 * w64;
    if (bFirst) return (row * h + 0x7FF) / row - h + 16;
    return (row * h + 0x3FFE + 2 * ((0x4000 - ((w64 * h / 4) & 0x3FFF)) & 0x3FFF)) / row - h;
}

VOID vDecTableClasses(ULONG w64, ULONG cyAll, ULONG* pW, ULONG* pH) {
    ULONG W = 1024, H = 1024;
    for (ULONG v = 512; v >= 64; v /= 2)
        if (w64 <= v) W = v;
    for (ULONG v = 512; v >= 32; v /= 2)
        if (cyAll <= v) H = v;
    // 576 lines serve up to 578.
    if (H == 1024 && cyAll <= 578) H = 576;
    *pW = W;
    *pH = H;
}

BOOL bDecPoolHolds(BYTE* pjPool, ULONG cPages) {
    volatile BYTE* pj = pjPool;
    ULONG iLast = cPages * 4096 - 1;
    pj[0] = 0x35;
    pj[iLast] = 0x35;
    return pj[0] == 0x35 && pj[iLast] == 0x35;
}

VOID vDecPictureRows(ULONG ulStart, ULONG cjPlane, ULONG* pul4) {
    ULONG ul = (ulStart + 2047) & ~2047u;
    for (ULONG p = 0; p < 4; ++p) pul4[p] = ul + p * cjPlane;
}

VOID vDecStateRecord(ULONG* s, ULONG ulFirst, ULONG ulSecond, ULONG ulSpare, ULONG cjRow, const ULONG* pulFrame0,
                     ULONG w64, ULONG cx, ULONG h) {
    s[0] = DECSURF_STATE_WORDS * 4;
    s[1] = 0x10000;
    s[3] = ulFirst, s[4] = ulFirst + 0x80000, s[37] = ulFirst + ulSpare;
    s[5] = ulSecond, s[6] = ulSecond + 0x80000, s[38] = ulSecond + ulSpare;
    s[13] = cjRow;
    for (ULONG p = 0; p < 4; ++p) s[18 + p] = pulFrame0[p];
    s[31] = w64 / 16 + (h / 16) * 0x10000;
    s[32] = 4 | (w64 != cx ? 1 : 0);
    s[34] = 0;
    s[36] = 2 * (w64 - cx);
}
