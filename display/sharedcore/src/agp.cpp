/*
 * Passes a page-aligned stretch of AGP memory to the miniport as one commit or free request. The
 * caller picks the operation by control code and supplies the matching message table, so both
 * directions share the same checks and packet. The range is half open, from ulStart up to but not
 * including ulEnd.
 */
#include "sharedcore/agp.h"

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"

const AGPMESSAGES gAgpCommitMessages = {
    "bAGPCommitCH: AGP pOffset is not in AGP range", "bAGPCommitCH: AGP start offset is not aligned",
    "bAGPCommitCH: AGP end offset is not aligned",   "bAGPCommitCH: AllocSize is not multiples of 4k",
    "bAGPCommitCH: AllocSize exceeds 32MB",          "bAGPCommitCH - failed to commit AGP memory"};
const AGPMESSAGES gAgpFreeMessages = {
    "bAGPFreeCH: AGP pOffset is not in AGP range", "bAGPFreeCH: AGP start offset is not aligned",
    "bAGPFreeCH: AGP end offset is not aligned",   "bAGPFreeCH: AllocSize is not multiples of 4k",
    "bAGPFreeCH: AllocSize exceeds 32MB",          "bAGPFreeCH - failed to free AGP memory"};

BOOL bAGPPageRequest(HANDLE hDriver, DWORD code, ULONG ulStart, ULONG ulEnd, ULONG ulPage, ULONG ulHeapStart,
                     const AGPMESSAGES& m) {
    // An empty or reversed range counts as done: no request is sent, and the unsigned subtraction
    // below cannot wrap.
    if (ulEnd <= ulStart) return TRUE;
    ULONG cj = ulEnd - ulStart;
    CDX_ASSERT(ulStart >= ulHeapStart, m.pszRange);
    CDX_ASSERT(!(ulStart & (ulPage - 1)), m.pszStart);
    CDX_ASSERT(!(ulEnd & (ulPage - 1)), m.pszEnd);
    CDX_ASSERT(cj % ulPage == 0, m.pszMultiple);
    CDX_ASSERT(cj < 0x2000000, m.pszSize);
    // Only the start and the byte count are filled in; the other four words stay zero.
    ULONG aul[6] = {0, 0, ulStart, 0, 0, cj};
    if (!bMiniportRequest(hDriver, code, aul, sizeof aul, nullptr, 0)) {
        vDebugPrint(DA_VIDMEM | DL_DECISION, "%s", m.pszFailed);
        return FALSE;
    }
    return TRUE;
}
