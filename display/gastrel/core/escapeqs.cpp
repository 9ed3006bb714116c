// The queue server's client interface as the escapes offer it: each request block is checked for its
// fixed size and copied into the output block. The device keeps no client table: no list service
// runs, so registration answers that the queue server cannot start and every client handle from a
// process is one the device does not know.
#include "gastrel/core/escape.h"
#include "gastrel/ring/qs.h"

namespace {

// A block of the window and debug requests: {dwSize, a word, client, ...} and the window's handle.
ULONG ulBlockCheck(PVOID pv, ULONG ulClientWord, BOOL bWindow) {
    if (ulEscWord(pv, 0) != 32 || !ulEscWord(pv, ulClientWord) || (bWindow && !ulEscWord(pv, 3))) return QSERR_BAD_PARAMETERS;
    return QSERR_BAD_CLIENT;
}

}  // namespace

ULONG ulQSEscape(PDEV* ppdev, QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (ULONG ul = ulQSBlocks(e, cjIn, pvIn, cjOut, pvOut)) return ul;
    switch (e) {
    case QSE_QUERYCAPS: return uQSQueryCaps(ppdev, static_cast<QSCAPS*>(pvOut));
    case QSE_REGISTERCLIENT:
        vPutEscWord(pvOut, 0, 0);
        vDebugPrint(0x20, "uQSRegisterClient - failed to allocate indirect DMA");
        return QSERR_NO_QUEUE_SERVER;
    case QSE_EXIT: return QS_OK;
    case QSE_SYNCHRONIZE: return uQSSynchronize(ppdev);
    case QSE_REGISTERHWND: return ulBlockCheck(pvOut, 2, TRUE);
    case QSE_DEBUG: return ulBlockCheck(pvOut, 2, FALSE);
    default: return QSERR_BAD_CLIENT;
    }
}
