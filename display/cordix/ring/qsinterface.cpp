// The queue server's function table for the driver's own components: the same entry points the
// escapes reach, with clients registered for the driver itself or for the calling process.
#include "cordix/ring/qs.h"

namespace {

// Fills a caller's table with the queue server's entry points. The two getters share ulFill and
// differ only in the registration function they pass, which fixes bProcess so that the table's
// user cannot choose it.
ULONG APIENTRY uRegisterDriverClient(PDEV* ppdev, QS_HCLIENT* phclient) { return uQSRegisterClient(ppdev, phclient, FALSE); }
ULONG APIENTRY uRegisterProcessClient(PDEV* ppdev, QS_HCLIENT* phclient) { return uQSRegisterClient(ppdev, phclient, TRUE); }

// The caller sets dwSize to 64 beforehand. The version must match exactly: asking with 0x11000
// gives QSERR_VERSION_OLDER, with 0x11002 QSERR_VERSION_NEWER. On any error the table is left as
// it was, so its pointers must not be used.
ULONG ulFill(QSINTERFACE* pInterface, ULONG ulVersion, ULONG(APIENTRY* pfnRegister)(PDEV*, QS_HCLIENT*)) {
    if (!pInterface || pInterface->dwSize != sizeof(QSINTERFACE)) return QSERR_BAD_PARAMETERS;
    if (ulVersion < QS_VERSION) return QSERR_VERSION_OLDER;
    if (ulVersion > QS_VERSION) return QSERR_VERSION_NEWER;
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

// Fills the table's reserved place, so a call through it succeeds without doing anything.
ULONG uQSReserved() { return QS_OK; }

ULONG uQSGetInterface(QSINTERFACE* pInterface, ULONG ulVersion) {
    return ulFill(pInterface, ulVersion, uRegisterDriverClient);
}

ULONG uQSGetProcessInterface(QSINTERFACE* pInterface, ULONG ulVersion) {
    return ulFill(pInterface, ulVersion, uRegisterProcessClient);
}
