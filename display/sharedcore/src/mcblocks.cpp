#include "sharedcore/mcblocks.h"

#include <algorithm>
#include <cstring>

namespace {

BYTE jSat(int v) { return static_cast<BYTE>(static_cast<signed char>(std::clamp(v, -128, 127))); }

VOID vPack(BYTE* pjDst, const BYTE* pjSrc, ULONG cjGap, ULONG ulPattern, USHORT* pcjOut, bool bHalfDiff) {
    ULONG cj = 0;
    for (int b = 5; b >= 0; --b) {
        if (!(ulPattern & (1u << b))) continue;
        const BYTE* pjBlock = pjSrc + cj;
        if (ulPattern & (1u << (16 + b))) {
            for (ULONG i = 0; i < MCBLOCK_BYTES; ++i) {
                int a = static_cast<signed char>(pjBlock[i]), o = static_cast<signed char>(pjBlock[cjGap + i]);
                pjDst[cj + i] = jSat(bHalfDiff ? (a - o) >> 1 : (a + o) >> 1);
            }
        } else {
            std::memmove(pjDst + cj, pjBlock, MCBLOCK_BYTES);
        }
        cj += MCBLOCK_BYTES;
    }
    if (pcjOut) *pcjOut = static_cast<USHORT>(cj);
}

}  // namespace

ULONG cMcBlocks(ULONG ulPattern) {
    ULONG c = 0;
    for (ULONG b = 0; b < 6; ++b) c += (ulPattern >> b) & 1;
    return c;
}

VOID vCopyBlocks64(BYTE* pjDst, const BYTE* pjSrc, ULONG cj) { std::memmove(pjDst, pjSrc, cj & ~63u); }

VOID vPackBlocksMean(BYTE* pjDst, const BYTE* pjSrc, ULONG ulPattern, USHORT* pcjOut) {
    vPack(pjDst, pjSrc, MCBLOCK_OVERFLOW_GAP, ulPattern, pcjOut, false);
}

VOID vPackBlocksMeanAt(BYTE* pjDst, const BYTE* pjSrc, ULONG cjGap, ULONG ulPattern, USHORT* pcjOut) {
    vPack(pjDst, pjSrc, cjGap, ulPattern, pcjOut, false);
}

VOID vPackBlocksHalfDiff(BYTE* pjDst, const BYTE* pjSrc, ULONG cjGap, ULONG ulPattern, USHORT* pcjOut) {
    vPack(pjDst, pjSrc, cjGap, ulPattern, pcjOut, true);
}

VOID vPackBlocksUnsigned(BYTE* pjDst, const SHORT* psSrc, ULONG ulPattern) {
    for (int b = 5; b >= 0; --b) {
        if (!(ulPattern & (1u << b))) continue;
        for (ULONG i = 0; i < MCBLOCK_BYTES; ++i) *pjDst++ = static_cast<BYTE>(std::clamp<int>(*psSrc++, 0, 255));
    }
}

VOID vXorBlocks80(BYTE* pjDst, const BYTE* pjSrc, ULONG cj) {
    for (ULONG i = 0; i < (cj & ~31u); ++i) pjDst[i] = pjSrc[i] ^ 0x80;
}
