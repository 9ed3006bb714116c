// The queue server's client interface as the escapes offer it: each request block is checked for its
// fixed size and copied into the output block, which the queue-server routine then works on.
#include "cordix/core/escape.h"
#include "cordix/ring/qs.h"

namespace {

ULONG ulWord(PVOID pv, ULONG i) { return static_cast<const ULONG*>(pv)[i]; }

}  // namespace

ULONG ulQSEscape(PDEV* ppdev, QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (ULONG ul = ulQSBlocks(e, cjIn, pvIn, cjOut, pvOut)) return ul;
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
