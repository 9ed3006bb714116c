#include "sharedcore/debug.h"

LONG lDebugLevel = 0;
ULONG ulDebugMask = 0;
LONG alAllocCounters[ALLOC_COUNTERS];

VOID vDebugPrint(ULONG ulLevel, PCSTR pszFormat, ...) {
    if (static_cast<LONG>(ulLevel & 0xFFFF) > lDebugLevel) return;
    if (ulLevel & ulDebugMask & 0xFFFF0000) return;
    va_list ap;
    va_start(ap, pszFormat);
    EngDebugPrint(const_cast<PCHAR>(gszDebugPrefix), const_cast<PCHAR>(pszFormat), ap);
    va_end(ap);
    va_start(ap, pszFormat);
    EngDebugPrint(const_cast<PCHAR>(""), const_cast<PCHAR>("\n"), ap);
    va_end(ap);
}

namespace {
// The counter of the lowest category bit among bits 0-17, else "other".
LONG* plCounter(ULONG ulCategory) {
    for (ULONG bit = 0; bit < 18; ++bit)
        if (ulCategory & (1u << bit)) return &alAllocCounters[1 + bit];
    return &alAllocCounters[ALLOC_COUNTERS - 1];
}
}  // namespace

PVOID DbgEngAllocMem(ULONG ulCategory, ULONG fl, ULONG cj, ULONG ulTag) {
    if (cj > 0xFFFFFFFF - ALLOC_HEADER) return nullptr;
    auto* pul = static_cast<ULONG*>(EngAllocMem(fl, cj + ALLOC_HEADER, ulTag));
    if (!pul) return nullptr;
    pul[0] = ALLOC_SIGNATURE;
    pul[1] = cj + ALLOC_HEADER;
    pul[2] = ulCategory;
    *plCounter(ulCategory) += static_cast<LONG>(cj + ALLOC_HEADER);
    alAllocCounters[0] += static_cast<LONG>(cj + ALLOC_HEADER);
    return pul + ALLOC_HEADER / 4;
}

VOID DbgEngFree(PVOID pv) {
    if (!pv) return;
    ULONG* pul = static_cast<ULONG*>(pv) - ALLOC_HEADER / 4;
    if (pul[0] != ALLOC_SIGNATURE) {
        vDebugPrint(DL_FAIL, "DbgEngFree - We are freeing memory we did not allocate!!!!!");
        EngFreeMem(pv);
        return;
    }
    *plCounter(pul[2]) -= static_cast<LONG>(pul[1]);
    alAllocCounters[0] -= static_cast<LONG>(pul[1]);
    EngFreeMem(pul);
}
