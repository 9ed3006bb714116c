// Queue-server clients: registration inside the driver or on behalf of a user-mode process, whose
// view of the DMA buffer is mapped into it and whose registration ends with it.
#include "gastrel/ring/pm4.h"
#include "gastrel/ring/qs.h"
#include "sharedcore/miniport.h"
#include "sharedcore/usermap.h"

// Keeps the table of registered clients and ties the life of the queue server to it: the first
// registration starts the server and the drop of the last client stops it. A process client also
// gets a user-mode view of the non-local buffer, shared by all clients of the same known process,
// and a driver object whose callback takes the client down when the process ends. Unregistration,
// process death and device teardown all release a record through vDisableQSClient, while
// cQSClients is adjusted by their callers.
#define QS_CATEGORY 0x100
#define QS_LEVEL DL_DECISION
#define IOCTL_KEL_CURRENT_PROCESS 0x2320C0
#define QS_CURRENT_PROCESS 0xFFFFFFFF

namespace {

// Mapping and unmapping both derive the kind from flDisable, so DIS_DMA_MAPPING must not change
// while a client holds a view.
ULONG ulNonLocalKind(PDEV* ppdev) { return (ppdev->flDisable & DIS_DMA_MAPPING) ? 0x100 : 0x300; }

// The non-local buffer mapped into the current process: its user address and mapping word.
BOOL bMapNonLocal(PDEV* ppdev, QSCLIENT* pClient) {
    BOOL bAgp = (ulNonLocalKind(ppdev) & UM_AGP) != 0;
    ULONG aulIn[5] = {QS_CURRENT_PROCESS, 0, ppdev->IndirectBuffer[0], ppdev->IndirectBuffer[1], 0};
    ULONG aulOut[4] = {};
    // A request that succeeds but yields no user address counts as a failure too, and the client's
    // fields are written only after both checks.
    if (!bMiniportRequest(ppdev->hDriver, bAgp ? IOCTL_KEL_MAP_AGP : IOCTL_KEL_MAP_PCIGART, aulIn, sizeof aulIn, aulOut,
                          sizeof aulOut) ||
        !aulOut[1])
        return FALSE;
    pClient->pDMABufferNonLocal = aulOut[1];
    pClient->hNonLocalMapping = aulOut[2];
    pClient->cjDMABufferNonLocal = ppdev->IndirectBuffer[0];
    return TRUE;
}

BOOL bUnmapNonLocal(PDEV* ppdev, QSCLIENT* pClient) {
    USERMAPPING um = {ulNonLocalKind(ppdev), ppdev->IndirectBuffer[1], QS_CURRENT_PROCESS, pClient->pDMABufferNonLocal,
                      pClient->hNonLocalMapping, pClient->cjDMABufferNonLocal};
    return bUnmapFromUserProcess(ppdev->hDriver, &um);
}

// The caller must be done with the client by now, since dropping the last one stops the queue
// server.
VOID vDropClient(PDEV* ppdev) {
    if (ppdev->cQSClients) --ppdev->cQSClients;
    if (!ppdev->cQSClients) vDisableQS(ppdev);
}

}  // namespace

VOID vUnmapQSClients(PDEV* ppdev) {
    for (PVOID pv : ppdev->apQSClients) {
        auto* pClient = static_cast<QSCLIENT*>(pv);
        if (!pClient || !(pClient->flClient & QSC_PROCESS) || !pClient->pDMABufferNonLocal) continue;
        if (!bUnmapNonLocal(ppdev, pClient)) vDebugPrint(QS_LEVEL, "bDisableQSClient - DMA memory unmap from process failed");
        // Clients of one process share a single view, so the address is cleared in all of them,
        // this one included; otherwise the outer loop would unmap the same view again at the next
        // sibling.
        for (PVOID pvOther : ppdev->apQSClients) {
            auto* p = static_cast<QSCLIENT*>(pvOther);
            if (p && (p->flClient & QSC_PROCESS) && p->ulProcess == pClient->ulProcess) p->pDMABufferNonLocal = p->hNonLocalMapping = 0;
        }
    }
}

VOID vFreeQSClients(PDEV* ppdev) {
    for (PVOID& pv : ppdev->apQSClients) {
        auto* pClient = static_cast<QSCLIENT*>(pv);
        if (!pClient) continue;
        // The driver object goes first and without its callback (first FALSE); otherwise the
        // callback would free the record and drop the count a second time.
        if (pClient->pdo) EngDeleteDriverObj(pClient->pdo, FALSE, FALSE);
        vDisableQSClient(ppdev, pClient);
        pv = nullptr;
    }
    ppdev->cQSClients = 0;
    vDisableQS(ppdev);
}

// The same two dwords serve as input and output of the request. A result of 0 means unknown, and
// pQSFindProcessClient never matches it.
ULONG ulCurrentProcess(PDEV* ppdev) {
    ULONG aul[2] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_CURRENT_PROCESS, aul, sizeof aul, aul, sizeof aul)) {
        vDebugPrint(QS_LEVEL, "Unable to get current Process");
        return 0;
    }
    return aul[0];
}

// The handle is only compared with the addresses in the table and not dereferenced, so a stale or
// made-up value gives NULL.
QSCLIENT* pQSClientOfHandle(PDEV* ppdev, ULONG hclient) {
    if (!hclient) return nullptr;
    for (PVOID pv : ppdev->apQSClients)
        if (pv && ulAddress(pv) == hclient) return static_cast<QSCLIENT*>(pv);
    return nullptr;
}

// Finds another client of the same process, which tells whether a view already exists or is still
// in use. The client's own slot is skipped, so this works both before it enters the table and
// while it is being taken down.
QSCLIENT* pQSFindProcessClient(PDEV* ppdev, QSCLIENT* pClient) {
    if (!pClient->ulProcess) return nullptr;
    for (ULONG i = 0; i < QS_MAX_CLIENTS; ++i) {
        auto* p = static_cast<QSCLIENT*>(ppdev->apQSClients[i]);
        if (i != pClient->iClient && p && (p->flClient & QSC_PROCESS) && p->iClient == i && p->ulProcess == pClient->ulProcess)
            return p;
    }
    return nullptr;
}

BOOL bEnableQSClient(PDEV* ppdev, ULONG iClient, BOOL bProcess) {
    auto* pClient = static_cast<QSCLIENT*>(DbgEngAllocMem(QS_CATEGORY, FL_ZERO_MEMORY, sizeof(QSCLIENT), ALLOC_TAG));
    if (!pClient) {
        vDebugPrint(QS_LEVEL, "bEnableQSClient - memory allocation for client failed");
        return FALSE;
    }
    pClient->iClient = iClient;
    if (bProcess) {
        pClient->ulProcess = ulCurrentProcess(ppdev);
        // The first client of a process maps the buffer and later ones copy its address, size and
        // mapping word. If the process is unknown, no sibling is found and the client maps a view
        // of its own.
        if (QSCLIENT* pSibling = pQSFindProcessClient(ppdev, pClient)) {
            pClient->pDMABufferNonLocal = pSibling->pDMABufferNonLocal;
            pClient->cjDMABufferNonLocal = pSibling->cjDMABufferNonLocal;
            pClient->hNonLocalMapping = pSibling->hNonLocalMapping;
        } else if (!(ppdev->flQSCaps & QSCAPS_NO_NONLOCAL) && !bMapNonLocal(ppdev, pClient)) {
            // No local area is offered (QSCAPS_NO_LOCAL is always set): the non-local buffer is all.
            vDebugPrint(QS_LEVEL, "bEnableQSClient - DMA memory map into process failed");
            // The record has not entered the table yet, so freeing it is all the cleanup needed.
            DbgEngFree(pClient);
            return FALSE;
        }
        pClient->flClient |= QSC_PROCESS;
    } else if (!(ppdev->flQSCaps & QSCAPS_NO_NONLOCAL)) {
        // A driver client needs no mapping and takes the size and address of the buffer as the
        // device holds them.
        pClient->cjDMABufferNonLocal = ppdev->IndirectBuffer[0];
        pClient->pDMABufferNonLocal = ppdev->IndirectBuffer[1];
    }
    pClient->flClient &= ~QSC_WINDOW;
    pClient->ppdev = ppdev;
    pClient->hDriver = ppdev->hDriver;
    ppdev->apQSClients[iClient] = pClient;
    return TRUE;
}

VOID vDisableQSClient(PDEV* ppdev, QSCLIENT* pClient) {
    // An orphan's blocks were freed and its slot cleared when it was unregistered, so both steps
    // are skipped for it.
    BOOL bOrphan = (pClient->flClient & QSC_ORPHANED) != 0;
    if (pClient->cBlocks && !bOrphan) {
        if (!ppdev) {
            vDebugPrint(DL_FAIL, "vDisableQSClient - ppdev is NULL!");
        } else {
            // The chip may still be reading lists in these blocks, so the primary ring is drained
            // before they return to the pool.
            if ((ppdev->pHw->flHw & HW_PM4) && !(ppdev->flQS & QS_SUSPENDED)) vPM4Synchronize(ppdev->pHw);
            vQSFreeClientBlocks(ppdev, pClient);
        }
    }
    // Only the last client of a process unmaps the view. This must come before ulProcess is
    // cleared below, because the search for siblings compares it.
    if (ppdev && (pClient->flClient & QSC_PROCESS) && pClient->pDMABufferNonLocal && !pQSFindProcessClient(ppdev, pClient) &&
        !bUnmapNonLocal(ppdev, pClient))
        vDebugPrint(QS_LEVEL, "bDisableQSClient - DMA memory unmap from process failed");
    pClient->pDMABufferLocal = pClient->pDMABufferNonLocal = pClient->hNonLocalMapping = 0;
    pClient->ulProcess = 0;
    vQSWindowForgetClient(pClient);
    if (pClient->cBlocks) vDebugPrint(DL_FAIL, "vDisableQSClient - client still has allocated blocks");
    if (!bOrphan && ppdev && ppdev->apQSClients[pClient->iClient] == pClient) ppdev->apQSClients[pClient->iClient] = nullptr;
    DbgEngFree(pClient);
}

ULONG uQSRegisterClient(PDEV* ppdev, QSCLIENT** phclient, BOOL bProcess) {
    vDebugPrint(QS_LEVEL, "uQSRegisterClient - ENTRY");
    if (!bQSDevice(ppdev)) {
        vDebugPrint(QS_LEVEL, "uQSRegisterClient - bad physical device");
        return QSERR_BAD_PARAMETERS;
    }
    if (ppdev->cQSClients >= QS_MAX_CLIENTS) {
        vDebugPrint(QS_LEVEL, "uQSRegisterClient - too many clients");
        return QSERR_TOO_MANY_CLIENTS;
    }
    *phclient = nullptr;
    // The server must be up before the client is set up, which reads the capability flags and the
    // buffer's size and address.
    if (!ppdev->cQSClients && !bEnableQS(ppdev)) {
        vDebugPrint(QS_LEVEL, "uQSRegisterClient - failed to allocate indirect DMA");
        return QSERR_NO_QUEUE_SERVER;
    }
    ULONG i = 0;
    while (i < QS_MAX_CLIENTS && ppdev->apQSClients[i]) ++i;
    BOOL bOk = i < QS_MAX_CLIENTS && bEnableQSClient(ppdev, i, bProcess);
    if (!bOk) vDebugPrint(QS_LEVEL, "uQSRegisterClient - failed to Enable client");
    auto* pClient = bOk ? static_cast<QSCLIENT*>(ppdev->apQSClients[i]) : nullptr;
    if (pClient && bProcess) {
        // The driver object makes the record its pvObj, which is how the callback finds the client
        // when the process ends.
        pClient->pdo = EngCreateDriverObj(pClient, bCallback_QSClientCroaked, ppdev->hdevEng);
        if (!pClient->pdo) {
            vDebugPrint(QS_LEVEL, "uQSRegisterClient - failed to register client callback");
            vDisableQSClient(ppdev, pClient);
            pClient = nullptr;
        }
    }
    if (!pClient) {
        // The count has not been raised yet, so zero means the server was started for this failed
        // attempt alone.
        if (!ppdev->cQSClients) vDisableQS(ppdev);
        return QSERR_CLIENT_SETUP;
    }
    vDebugPrint(QS_LEVEL, "uQSRegisterClient - client registered");
    ++ppdev->cQSClients;
    *phclient = pClient;
    vDebugPrint(QS_LEVEL, "uQSRegisterClient - phclient = 0x%lX", ulAddress(pClient));
    return QS_OK;
}

ULONG uQSUnregisterClient(QSCLIENT* pClient) {
    if (!pClient) {
        vDebugPrint(QS_LEVEL, "uQSUnregisterClient - bad client handle");
        return QSERR_BAD_CLIENT;
    }
    PDEV* ppdev = pClient->ppdev;
    // An orphan has no device any more, so unregistering it again is refused and the count is not
    // dropped twice.
    if (!ppdev || ppdev->apQSClients[pClient->iClient] != pClient) return QSERR_BAD_CLIENT;
    vDebugPrint(QS_LEVEL, "uQSUnregisterClient - phclient = 0x%lX", ulAddress(pClient));
    if (pClient->pdo) {
        if (!EngDeleteDriverObj(pClient->pdo, FALSE, FALSE)) {
            // The death callback frees the record later; the device forgets it now.
            vDebugPrint(QS_LEVEL, "uQSRegisterClient - failed to unregister client callback");
            vQSFreeClientBlocks(ppdev, pClient);
            ppdev->apQSClients[pClient->iClient] = nullptr;
            pClient->ppdev = nullptr;
            pClient->flClient |= QSC_ORPHANED;
        } else {
            pClient->pdo = nullptr;
        }
    }
    if (!(pClient->flClient & QSC_ORPHANED)) vDisableQSClient(ppdev, pClient);
    vDropClient(ppdev);
    return QS_OK;
}

BOOL APIENTRY bCallback_QSClientCroaked(DRIVEROBJ* pdo) {
    auto* pClient = static_cast<QSCLIENT*>(pdo->pvObj);
    PDEV* ppdev = pClient->ppdev;
    // Read before vDisableQSClient frees the record.
    BOOL bOrphan = (pClient->flClient & QSC_ORPHANED) != 0;
    pClient->pdo = nullptr;
    vDisableQSClient(ppdev, pClient);
    // An orphan was already taken off the count by uQSUnregisterClient.
    if (bOrphan) return TRUE;
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "bCallback_QSClientCroaked - ppdev is NULL!");
        return TRUE;
    }
    vDropClient(ppdev);
    return TRUE;
}
