// The queue server's client interface as the escapes offer it: each request block is checked for its
// fixed size and copied into the output block. Escapes come from any process: a client handle is used
// only when it names a process client of this device registered by the calling process.
#include "gastrel/core/escape.h"
#include "gastrel/ring/qs.h"

#include <cstring>

namespace {

QSCLIENT* pCallersClient(PDEV* ppdev, ULONG hclient) {
    QSCLIENT* pClient = pQSClientOfHandle(ppdev, hclient);
    if (!pClient || !(pClient->flClient & QSC_PROCESS) || !pClient->ulProcess) return nullptr;
    return pClient->ulProcess == ulCurrentProcess(ppdev) ? pClient : nullptr;
}

// A list request run on a copy of the block in the output, the answer written back.
template <typename BLOCK>
ULONG ulListRequest(PDEV* ppdev, PVOID pvOut, ULONG (*pfn)(BLOCK*)) {
    BLOCK b;
    std::memcpy(&b, pvOut, sizeof b);
    if (b.dwSize != sizeof b) return QSERR_BAD_PARAMETERS;
    if (!pCallersClient(ppdev, b.hclient)) return QSERR_BAD_CLIENT;
    ULONG ul = pfn(&b);
    std::memcpy(pvOut, &b, sizeof b);
    return ul;
}

// The window and debug requests {dwSize, a word, client, ...} run on the copy in the output, once
// the client is known to be the caller's.
ULONG ulBlockRequest(PDEV* ppdev, PVOID pvOut, BOOL bWindow, ULONG (*pfn)(PVOID)) {
    if (ulEscWord(pvOut, 0) != 32 || !ulEscWord(pvOut, 2) || (bWindow && !ulEscWord(pvOut, 3))) return QSERR_BAD_PARAMETERS;
    return pCallersClient(ppdev, ulEscWord(pvOut, 2)) ? pfn(pvOut) : QSERR_BAD_CLIENT;
}

ULONG ulStampRequest(PDEV* ppdev, QSESCAPE e, PVOID pvIn) {
    QSCLIENT* pClient = pCallersClient(ppdev, ulEscWord(pvIn, 0));
    if (!pClient) return QSERR_BAD_CLIENT;
    if (e == QSE_ELAPSED) return uQSTimeStampElapsed(pClient, ulEscWord(pvIn, 1), ulEscWord(pvIn, 2));
    ULONG (*pfn)(QSCLIENT*, ULONG, ULONG, ULONG) = e == QSE_CONSUMED ? uQSTimeStampConsumed : uQSTimeStampRetired;
    return pfn(pClient, ulEscWord(pvIn, 1), ulEscWord(pvIn, 2), ulEscWord(pvIn, 3));
}

}  // namespace

ULONG ulQSEscape(PDEV* ppdev, QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (ULONG ul = ulQSBlocks(e, cjIn, pvIn, cjOut, pvOut)) return ul;
    switch (e) {
    case QSE_QUERYCAPS: return uQSQueryCaps(ppdev, static_cast<QSCAPS*>(pvOut));
    case QSE_REGISTERCLIENT: {
        QSCLIENT* pClient = nullptr;
        ULONG ul = uQSRegisterClient(ppdev, &pClient, TRUE);
        vPutEscWord(pvOut, 0, ulAddress(pClient));
        return ul;
    }
    case QSE_UNREGISTERCLIENT: {
        QSCLIENT* pClient = pCallersClient(ppdev, ulEscWord(pvIn, 0));
        return pClient ? uQSUnregisterClient(pClient) : QSERR_BAD_CLIENT;
    }
    case QSE_ALLOC: return ulListRequest<QSALLOCLIST>(ppdev, pvOut, uQSAllocList);
    case QSE_FREE: return ulListRequest<QSFREELIST>(ppdev, pvOut, uQSFreeList);
    case QSE_SUBMIT: return ulListRequest<QSSUBMITLIST>(ppdev, pvOut, uQSSubmitList);
    case QSE_ELAPSED:
    case QSE_CONSUMED:
    case QSE_RETIRED: return ulStampRequest(ppdev, e, pvIn);
    case QSE_EXIT: return QS_OK;
    case QSE_SYNCHRONIZE: return uQSSynchronize(ppdev);
    case QSE_REGISTERHWND: return ulBlockRequest(ppdev, pvOut, TRUE, uQSRegisterHWND);
    case QSE_DEBUG: return ulBlockRequest(ppdev, pvOut, FALSE, uQSDebug);
    case QSE_UNREGISTERHWND: {
        QSCLIENT* pClient = pCallersClient(ppdev, ulEscWord(pvIn, 0));
        return pClient ? uQSUnregisterHWND(pClient) : QSERR_BAD_CLIENT;
    }
    }
    return QSERR_BAD_CLIENT;
}
