// The queue server's client interface as the escapes offer it: each request block is checked for its
// fixed size and copied into the output block, which the queue-server routine then works on.
#include "cordix/core/escape.h"
#include "cordix/ring/qs.h"

#include <cstring>

namespace {

struct SHAPE {
    ULONG cjIn, cjOut;  // 0: no block
};

const SHAPE kShapes[] = {
    {64, 64}, {64, 64}, {64, 64}, {48, 48}, {4, 4}, {4, 0}, {0, 0}, {0, 0}, {4, 0}, {32, 32}, {32, 32}, {12, 0}, {16, 0}, {16, 0},
};

ULONG ulWord(PVOID pv, ULONG i) { return static_cast<const ULONG*>(pv)[i]; }

}  // namespace

ULONG ulQSInitVersion(ULONG ulVersion) {
    if (ulVersion == QS_VERSION) {
        vDebugPrint(DA_CORE | DL_DECISION, "DMA support detected!");
        return QS_OK;
    }
    if (ulVersion > QS_VERSION) {
        vDebugPrint(DA_CORE | DL_DECISION, "Init Failed - Version Not Supported");
        return QSERR_VERSION_NEWER;
    }
    vDebugPrint(DA_CORE | DL_DECISION, "Init Failed - Version Mismatch - not supported");
    return QSERR_VERSION_OLDER;
}

ULONG ulQSEscape(PDEV* ppdev, QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    const SHAPE& s = kShapes[e];
    if (e == QSE_UNREGISTERCLIENT) vDebugPrint(DA_CORE | DL_DECISION, "Calling UnregisterClient");
    if (e == QSE_UNREGISTERHWND) vDebugPrint(DA_CORE | DL_DECISION, "Calling UnregisterHWND");
    BOOL bInOk = !s.cjIn || (pvIn && cjIn == s.cjIn);
    BOOL bOutOk = !s.cjOut || (pvOut && cjOut == s.cjOut);
    if (!bInOk || !bOutOk) {
        if (e == QSE_UNREGISTERCLIENT || e == QSE_UNREGISTERHWND)
            vDebugPrint(DA_CORE | DL_DECISION, "cjIn != sizeof(QS_HCLIENT)- size mismatch");
        return QSERR_BAD_ESCAPE;
    }
    if (s.cjOut) std::memmove(pvOut, pvIn, s.cjOut);
    switch (e) {
    case QSE_ALLOC: return uQSAllocList(static_cast<QSALLOCLIST*>(pvOut));
    case QSE_FREE: return uQSFreeList(static_cast<QSALLOCLIST*>(pvOut));
    case QSE_SUBMIT: return uQSSubmitList(static_cast<QSALLOCLIST*>(pvOut));
    case QSE_QUERYCAPS: return uQSQueryCaps(ppdev, static_cast<QSCAPS*>(pvOut));
    case QSE_REGISTERCLIENT: return uQSRegisterClient(ppdev, static_cast<QS_HCLIENT*>(pvOut), TRUE);
    case QSE_UNREGISTERCLIENT: return uQSUnregisterClient(ulWord(pvIn, 0));
    case QSE_EXIT: return QS_OK;
    case QSE_SYNCHRONIZE: return uQSSynchronize(ppdev);
    case QSE_UNREGISTERHWND: return uQSUnregisterHWND(ulWord(pvIn, 0));
    case QSE_REGISTERHWND: return uQSRegisterHWND(static_cast<QSHWND*>(pvOut));
    case QSE_DEBUG: return uQSDebug(static_cast<QSDEBUG*>(pvOut));
    case QSE_ELAPSED: return uQSTimeStampElapsed(ulWord(pvIn, 0), ulWord(pvIn, 1), ulWord(pvIn, 2));
    case QSE_CONSUMED:
        return uQSTimeStampConsumed(ulWord(pvIn, 0), ulWord(pvIn, 1), ulWord(pvIn, 2), ulWord(pvIn, 3));
    case QSE_RETIRED:
        return uQSTimeStampRetired(ulWord(pvIn, 0), ulWord(pvIn, 1), ulWord(pvIn, 2), ulWord(pvIn, 3));
    }
    return QSERR_BAD_ESCAPE;
}
