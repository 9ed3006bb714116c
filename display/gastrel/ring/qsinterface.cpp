// The queue server's entry table for clients inside the driver.
#include "gastrel/ring/qs.h"

namespace {
ULONG uRegisterDriverClient(PDEV* ppdev, QSCLIENT** phclient) { return uQSRegisterClient(ppdev, phclient, FALSE); }
// The window and debugging services are not offered by this queue server: a client asking gets
// "unsupported", never a silent success.
ULONG uNotOffered(PVOID) { return QSERR_UNSUPPORTED; }
ULONG uNotOfferedForClient(QSCLIENT*) { return QSERR_UNSUPPORTED; }
ULONG uNotOfferedForStamp(QSCLIENT*, ULONG, ULONG) { return QSERR_UNSUPPORTED; }
ULONG uNotOfferedForRetire(QSCLIENT*, ULONG, ULONG, ULONG) { return QSERR_UNSUPPORTED; }
}  // namespace

ULONG uQSReserved() { return QS_OK; }

ULONG uQSGetInterface(QSINTERFACE* pInterface, ULONG ulVersion) {
    if (!pInterface || pInterface->dwSize != sizeof(QSINTERFACE) || ulVersion != QS_INTERFACE_VERSION) return QSERR_BAD_PARAMETERS;
    pInterface->pfnAllocList = uQSAllocList;
    pInterface->pfnFreeList = uQSFreeList;
    pInterface->pfnReserved = uQSReserved;
    pInterface->pfnQueryCaps = uQSQueryCaps;
    pInterface->pfnRegisterClient = uRegisterDriverClient;
    pInterface->pfnRegisterHWND = uNotOffered;
    pInterface->pfnSubmitList = uQSSubmitList;
    pInterface->pfnSynchronize = uQSSynchronize;
    pInterface->pfnTimeStampElapsed = uNotOfferedForStamp;
    pInterface->pfnUnregisterClient = uQSUnregisterClient;
    pInterface->pfnUnregisterHWND = uNotOfferedForClient;
    pInterface->pfnTimeStampConsumed = uQSTimeStampConsumed;
    pInterface->pfnTimeStampRetired = uNotOfferedForRetire;
    pInterface->pfnDebug = uNotOffered;
    return QS_OK;
}
