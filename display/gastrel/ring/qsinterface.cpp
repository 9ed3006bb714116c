// The queue server's entry table, for clients inside the driver and for a client working on behalf
// of the calling process.
#include "gastrel/ring/qs.h"

namespace {
// Fills a caller's table with the queue server's entry points. The driver's table and the process
// table differ only in the registration entry: these two wrappers fix the bProcess argument, so a
// client cannot choose its kind itself but gets it from the table it was given.
ULONG uRegisterDriverClient(PDEV* ppdev, QSCLIENT** phclient) { return uQSRegisterClient(ppdev, phclient, FALSE); }
ULONG uRegisterProcessClient(PDEV* ppdev, QSCLIENT** phclient) { return uQSRegisterClient(ppdev, phclient, TRUE); }

// The caller must set dwSize beforehand, and the version must match exactly; a mismatch in either
// leaves the table untouched.
ULONG uFillInterface(QSINTERFACE* pInterface, ULONG ulVersion, ULONG (*pfnRegister)(PDEV*, QSCLIENT**)) {
    if (!pInterface || pInterface->dwSize != sizeof(QSINTERFACE) || ulVersion != QS_INTERFACE_VERSION) return QSERR_BAD_PARAMETERS;
    pInterface->pfnAllocList = uQSAllocList;
    pInterface->pfnFreeList = uQSFreeList;
    pInterface->pfnReserved = uQSReserved;
    pInterface->pfnQueryCaps = uQSQueryCaps;
    pInterface->pfnRegisterClient = pfnRegister;
    pInterface->pfnRegisterHWND = uQSRegisterHWND;
    pInterface->pfnSubmitList = uQSSubmitList;
    pInterface->pfnSynchronize = uQSSynchronize;
    pInterface->pfnTimeStampElapsed = uQSTimeStampElapsed;
    pInterface->pfnUnregisterClient = uQSUnregisterClient;
    pInterface->pfnUnregisterHWND = uQSUnregisterHWND;
    pInterface->pfnTimeStampConsumed = uQSTimeStampConsumed;
    pInterface->pfnTimeStampRetired = uQSTimeStampRetired;
    pInterface->pfnDebug = uQSDebug;
    return QS_OK;
}
}  // namespace

// Fills the reserved slot of the table with a callable entry that does nothing and reports
// success.
ULONG uQSReserved() { return QS_OK; }

ULONG uQSGetInterface(QSINTERFACE* pInterface, ULONG ulVersion) { return uFillInterface(pInterface, ulVersion, uRegisterDriverClient); }

ULONG uQSGetProcessInterface(QSINTERFACE* pInterface, ULONG ulVersion) {
    return uFillInterface(pInterface, ulVersion, uRegisterProcessClient);
}
