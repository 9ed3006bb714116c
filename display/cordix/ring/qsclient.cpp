// Queue-server clients: registration, the process-death callback, and the driver-wide table whose
// handles are all a caller ever holds of a client.
#include "cordix/core/miniport.h"
#include "cordix/memory/heap.h"
#include "cordix/ring/dmapool.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qs.h"
#include "cordix/ring/qswindow.h"

#include <cstring>

// Ties the life of a queue-server client to its device, its owner's process and a handle table.
// uQSRegisterClient turns the queue server on for the first client, builds the record in a free
// slot and gives out the handle last. Every end of a client, whether by unregistering, process
// death or device teardown, goes through vDisableQSClient, unless the engine still has its
// callback to run; then the record is only detached, and the callback frees it later. The slot
// table and cQSClients belong to one device, while the handle table is shared by all of them.
#define IOCTL_KEL_GET_CURRENT_PROCESS 0x2320C0

namespace {

// A handle is its entry's index in the low half and the entry's generation in the high half, so a
// handle kept past its client's end names nothing.
constexpr ULONG kHandles = 512;
// The generation outlives the client: vDetachHandle clears only pClient, so the next attach of
// this entry moves on from the old number.
struct QSHANDLE {
    QSCLIENT* pClient;
    USHORT wGeneration;
};
// One table for all devices. With 128 clients allowed per device, 512 entries cover four full
// devices; past that, attaching fails although the device itself has a free slot.
QSHANDLE gaHandles[kHandles];

// Returns 0 when the table is full. A real handle cannot be 0, since the generation skips 0 when
// it wraps: the first client in entry 3 gets 0x00010003, the next one there 0x00020003.
QS_HCLIENT hqscAttach(QSCLIENT* pClient) {
    for (ULONG i = 0; i < kHandles; ++i)
        if (!gaHandles[i].pClient) {
            gaHandles[i].pClient = pClient;
            if (++gaHandles[i].wGeneration == 0) gaHandles[i].wGeneration = 1;
            return static_cast<ULONG>(gaHandles[i].wGeneration) << 16 | i;
        }
    return 0;
}

// Clears the entry only if it still points at this client, then zeroes hclient, so a second call
// for the same record does nothing.
VOID vDetachHandle(QSCLIENT* pClient) {
    ULONG i = pClient->hclient & 0xFFFF;
    if (pClient->hclient && i < kHandles && gaHandles[i].pClient == pClient) gaHandles[i].pClient = nullptr;
    pClient->hclient = 0;
}

// Mapping and unmapping must describe the non-local pool by the same kind, so both take it from
// here.
ULONG ulNonLocalKind(PDEV* ppdev) { return (ppdev->flCaps & CAPS_PCI_BOARD) ? CH_NONLOCAL : CH_NONLOCAL | CH_AGP; }

// The user mapping of a block, as the mapping routines of the memory manager take it.
CH chUserBlock(ULONG fl, ULONG pjLinear, ULONG cjSize, ULONG hProcess, ULONG pvUser = 0, ULONG ulUserWord = 0) {
    CH ch{};
    ch.flags = fl;
    ch.pjLinear = pjLinear;
    ch.cjSize = cjSize;
    ch.hProcess = hProcess;
    ch.pvUser = pvUser;
    ch.ulUserWord = ulUserWord;
    return ch;
}

// Finds another client of the same process on this device. Clients of one process share one pair
// of mappings, so this decides both whether a new client must map and whether a leaving one may
// unmap.
QSCLIENT* pqscSameProcess(PDEV* ppdev, QSCLIENT* pClient) {
    for (QSCLIENT* p : ppdev->apQSClients)
        if (p && p != pClient && (p->flags & QSC_PROCESS) && p->hProcess == pClient->hProcess) return p;
    return nullptr;
}

// Maps the pools that dQSCaps does not rule out into the client's process. The client's fields are
// filled only from mappings that succeeded; a pool left out keeps address 0, which vUnmapClient
// reads as nothing to undo.
BOOL bMapClient(PDEV* ppdev, QSCLIENT* pClient) {
    CH chNonLocal{}, chLocal{};
    BOOL bNonLocal = !(ppdev->dQSCaps & QSCAPS_NO_NONLOCAL);
    if (bNonLocal) {
        chNonLocal = chUserBlock(ulNonLocalKind(ppdev), ppdev->IndirectBuffer[1], ppdev->IndirectBuffer[0], 0);
        if (!bMapCHToUserProcess(ppdev, pClient->hProcess, &chNonLocal)) {
            vDebugPrint(DA_CORE | DL_DECISION, "bEnableQSClient - DMA memory map into process failed");
            return FALSE;
        }
    }
    if (!(ppdev->dQSCaps & QSCAPS_NO_LOCAL)) {
        HWCONTEXT* pHw = ppdev->pHw;
        chLocal = chUserBlock(CH_FRAMEBUFFER, ulAddress(pHw->pjVideoMemory), pHw->cjVideoMemory, 0);
        if (!bMapCHToUserProcess(ppdev, pClient->hProcess, &chLocal)) {
            vDebugPrint(DA_CORE | DL_DECISION, "bEnableQSClient - DMA memory map into process failed");
            // The local mapping failed, so the non-local one made just before is taken back; the
            // caller frees the record, and nobody else would remember it.
            if (bNonLocal && !bUnmapCHFromUserProcess(ppdev, &chNonLocal))
                vDebugPrint(DA_CORE | DL_DECISION, "bEnableQSClient - DMA memory unmap from process failed");
            return FALSE;
        }
        pClient->pDMABufferLocal = chLocal.pvUser;
        pClient->cjLocal = chLocal.cjSize;
    }
    pClient->pDMABufferNonLocal = chNonLocal.pvUser;
    pClient->cjNonLocal = chNonLocal.cjSize;
    pClient->hMapping = chNonLocal.ulUserWord;
    return TRUE;
}

// Rebuilds the block descriptions from what the client stored when it was mapped. It needs
// hProcess still set, so it has to run before vDisableQSClient clears that field.
VOID vUnmapClient(PDEV* ppdev, QSCLIENT* pClient) {
    if (pClient->pDMABufferNonLocal) {
        CH ch = chUserBlock(ulNonLocalKind(ppdev), ppdev->IndirectBuffer[1], pClient->cjNonLocal, pClient->hProcess,
                            pClient->pDMABufferNonLocal, pClient->hMapping);
        bUnmapCHFromUserProcess(ppdev, &ch);
    }
    if (pClient->pDMABufferLocal) {
        CH ch = chUserBlock(CH_FRAMEBUFFER, ulAddress(ppdev->pHw->pjVideoMemory), pClient->cjLocal, pClient->hProcess,
                            pClient->pDMABufferLocal);
        bUnmapCHFromUserProcess(ppdev, &ch);
    }
}

// Builds the record and puts it in its slot only when everything else has worked, so a failure
// just frees the memory. The handle, the process callback and the client count are left to
// uQSRegisterClient.
BOOL bEnableQSClient(PDEV* ppdev, LONG iSlot, BOOL bProcess) {
    auto* pClient = static_cast<QSCLIENT*>(DbgEngAllocMem(0x8000, FL_ZERO_MEMORY, sizeof(QSCLIENT), ALLOC_TAG));
    if (!pClient) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableQSClient - memory allocation for client failed");
        return FALSE;
    }
    pClient->iSlot = -1;
    if (bProcess) {
        ULONG aulIn[2] = {}, aulOut[2] = {};
        if (bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_CURRENT_PROCESS, aulIn, sizeof aulIn, aulOut, sizeof aulOut)) {
            pClient->hProcess = aulOut[0];
        } else {
            vDebugPrint(DA_CORE | DL_DECISION, "Unable to get current Process");
        }
        // A second client of the same process borrows the addresses and hMapping of the first.
        // Whichever of them leaves last does the unmapping, so each needs the full set.
        if (QSCLIENT* pOther = pqscSameProcess(ppdev, pClient)) {
            pClient->pDMABufferLocal = pOther->pDMABufferLocal;
            pClient->pDMABufferNonLocal = pOther->pDMABufferNonLocal;
            pClient->cjLocal = pOther->cjLocal;
            pClient->cjNonLocal = pOther->cjNonLocal;
            pClient->hMapping = pOther->hMapping;
        } else if (!bMapClient(ppdev, pClient)) {
            DbgEngFree(pClient);
            return FALSE;
        }
        pClient->flags |= QSC_PROCESS;
    } else {
        // A client of the driver itself runs on the driver's own addresses: nothing is mapped, and
        // without QSC_PROCESS nothing is unmapped later.
        if (!(ppdev->dQSCaps & QSCAPS_NO_NONLOCAL)) {
            pClient->pDMABufferNonLocal = ppdev->IndirectBuffer[1];
            pClient->cjNonLocal = ppdev->IndirectBuffer[0];
        }
        if (!(ppdev->dQSCaps & QSCAPS_NO_LOCAL)) {
            pClient->pDMABufferLocal = ulAddress(ppdev->pHw->pjVideoMemory);
            pClient->cjLocal = ppdev->pHw->cjVideoMemory;
        }
    }
    pClient->ppdev = ppdev;
    pClient->hDriver = ppdev->hDriver;
    pClient->iSlot = iSlot;
    ppdev->apQSClients[iSlot] = pClient;
    return TRUE;
}

// Counterpart of the bEnableQS call made for the first client. Each counted client may pass here
// only once, or the queue server would be turned off under those remaining.
VOID vLastClientLeft(PDEV* ppdev) {
    if (--ppdev->cQSClients == 0) vDisableQS(ppdev);
}

// Runs when the owning process ends. A detached client was already taken out of the count and its
// ppdev cleared, so only its record is left to free; a live one is taken down in full and then
// counted off.
BOOL APIENTRY bCallback_QSClientCroaked(DRIVEROBJ* pdo) {
    auto* pClient = static_cast<QSCLIENT*>(pdo->pvObj);
    pClient->hProcessObj = nullptr;
    // The flag and ppdev are read now because vDisableQSClient frees the record.
    BOOL bDetached = (pClient->flags & QSC_DETACHED) != 0;
    PDEV* ppdev = pClient->ppdev;
    vDisableQSClient(ppdev, pClient);
    if (!bDetached) {
        CDX_ASSERT(ppdev, "bCallback_QSClientCroaked - ppdev is NULL!");
        if (ppdev) vLastClientLeft(ppdev);
    }
    return TRUE;
}

}  // namespace

// Looks up a handle by index and generation. After a client has gone, the generation still matches
// until the entry is reused, but pClient is null, so the result is NULL either way. Handle 0 also
// gives NULL: entry 0 has a null pClient before its first use and a nonzero generation from then
// on.
QSCLIENT* pqscFromHandle(QS_HCLIENT hclient) {
    ULONG i = hclient & 0xFFFF;
    if (i >= kHandles || (hclient >> 16) != gaHandles[i].wGeneration) return nullptr;
    return gaHandles[i].pClient;
}

VOID vFreeClientDMABlocks(PDEV* ppdev, QSCLIENT* pClient) {
    for (DMAPOOL& pool : ppdev->aPools) {
        if (!(pool.dFlags & DMAPOOL_ALLOCATED)) continue;
        DMABLOCK* pHead = pdmabAllocatedHead(&pool);
        for (DMABLOCK* p = pHead->pNext; p != pHead;) {
            // The next link is read first, because vInsertFreeDMABlock moves the run to another
            // list.
            DMABLOCK* pNext = p->pNext;
            if (p->hOwner == pClient) {
                pClient->cBlocksHeld -= p->wRunBlocks;
                vInsertFreeDMABlock(&pool, p);
            }
            p = pNext;
        }
    }
}

// Ends a client and frees its record, so the caller must not touch pClient afterwards. The client
// count is left alone: registration calls this before counting the client, the other callers
// adjust the count themselves.
VOID vDisableQSClient(PDEV* ppdev, QSCLIENT* pClient) {
    BOOL bDetached = (pClient->flags & QSC_DETACHED) != 0;
    if (pClient->cBlocksHeld && !bDetached) {
        CDX_ASSERT(ppdev, "vDisableQSClient - ppdev is NULL!");
        // The chip may still be reading the blocks this client holds, so it has to go idle before
        // they return to the free list.
        if (ppdev && (ppdev->pHw->dPM4Flags & PM4_ACTIVE) && !(ppdev->dQSState & QSSTATE_HW_OFF)) PM4_IDLE(ppdev->pHw);
    }
    if (!bDetached && ppdev) vFreeClientDMABlocks(ppdev, pClient);
    // The mappings go only with the last client of the process; the others still use the same
    // addresses.
    if (ppdev && (pClient->flags & QSC_PROCESS) && !pqscSameProcess(ppdev, pClient)) vUnmapClient(ppdev, pClient);
    pClient->hProcess = 0;
    if (pClient->flags & QSC_WINDOW) vQSWindowForgetClient(pClient);
    CDX_ASSERT(pClient->cBlocksHeld == 0, "vDisableQSClient - client still has allocated blocks");
    if (!bDetached && ppdev) ppdev->apQSClients[pClient->iSlot] = nullptr;
    vDetachHandle(pClient);
    DbgEngFree(pClient);
}

// The count is set to 0 directly instead of through vLastClientLeft, so vDisableQS is not called
// from here.
VOID vFreeQSClients(PDEV* ppdev) {
    for (QSCLIENT* pClient : ppdev->apQSClients) {
        if (!pClient) continue;
        if (pClient->hProcessObj && EngDeleteDriverObj(pClient->hProcessObj, FALSE, FALSE)) pClient->hProcessObj = nullptr;
        if (pClient->hProcessObj) {
            // The engine still runs its callback: it finds a detached client.
            ppdev->apQSClients[pClient->iSlot] = nullptr;
            // With ppdev null and no blocks held, the later callback does not touch the device
            // that is going away, and the check on cBlocksHeld still holds.
            pClient->ppdev = nullptr;
            pClient->cBlocksHeld = 0;
            pClient->flags |= QSC_DETACHED;
            vDetachHandle(pClient);
            continue;
        }
        vDisableQSClient(ppdev, pClient);
    }
    ppdev->cQSClients = 0;
}

// Works in stages that each run only while ul is still QS_OK. On failure past the first checks the
// caller finds 0 in *phclient; a bad device or a full client table leaves it unwritten.
ULONG uQSRegisterClient(PDEV* ppdev, QS_HCLIENT* phclient, BOOL bProcess) {
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSRegisterClient - ENTRY");
    ULONG ul = QS_OK;
    LONG iSlot = -1;
    if (!bQSDeviceValid(ppdev)) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSRegisterClient - bad physical device");
        ul = QSERR_BAD_PARAMETERS;
    } else if (ppdev->cQSClients >= QS_MAX_CLIENTS) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSRegisterClient - too many clients");
        ul = QSERR_TOO_MANY_CLIENTS;
    }
    if (ul == QS_OK) {
        *phclient = 0;
        if (ppdev->cQSClients == 0 && !bEnableQS(ppdev)) {
            vDebugPrint(DA_CORE | DL_DECISION, "uQSRegisterClient - failed to allocate indirect DMA");
            ul = QSERR_NO_DMA_MEMORY;
        }
    }
    if (ul == QS_OK) {
        while (++iSlot < QS_MAX_CLIENTS && ppdev->apQSClients[iSlot]) {}
        if (iSlot >= QS_MAX_CLIENTS || !bEnableQSClient(ppdev, iSlot, bProcess)) {
            vDebugPrint(DA_CORE | DL_DECISION, "uQSRegisterClient - failed to Enable client");
            // The client is not counted yet, so a count of 0 means this very call turned the queue
            // server on and has to turn it off again.
            if (ppdev->cQSClients == 0) vDisableQS(ppdev);
            ul = QSERR_CLIENT_SETUP;
        }
    }
    if (ul == QS_OK) {
        QSCLIENT* pClient = ppdev->apQSClients[iSlot];
        pClient->hclient = hqscAttach(pClient);
        if (bProcess) pClient->hProcessObj = EngCreateDriverObj(pClient, bCallback_QSClientCroaked, ppdev->hdevEng);
        if (!pClient->hclient || (bProcess && !pClient->hProcessObj)) {
            vDebugPrint(DA_CORE | DL_DECISION, "uQSRegisterClient - failed to register client callback");
            vDisableQSClient(ppdev, pClient);
            if (ppdev->cQSClients == 0) vDisableQS(ppdev);
            ul = QSERR_CLIENT_SETUP;
        }
    }
    if (ul == QS_OK) {
        QSCLIENT* pClient = ppdev->apQSClients[iSlot];
        vDebugPrint(DA_CORE | DL_ENTRY, "uQSRegisterClient - client registered");
        ++ppdev->cQSClients;
        *phclient = pClient->hclient;
        vDebugPrint(DA_CORE | DL_ENTRY, "uQSRegisterClient - phclient = 0x%lX", pClient->hclient);
    }
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSRegisterClient - EXIT (return 0x%lX)", ul);
    return ul;
}

ULONG uQSUnregisterClient(QS_HCLIENT hclient) {
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSUnregisterClient - ENTRY");
    QSCLIENT* pClient = pqscFromHandle(hclient);
    ULONG ul = QS_OK;
    if (!pClient) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSUnregisterClient - bad client handle");
        ul = QSERR_BAD_CLIENT;
    } else if (!pClient->ppdev) {
        ul = QSERR_BAD_CLIENT;
    } else {
        // Kept in a local: by the time of vLastClientLeft the record is either freed or has its
        // ppdev cleared.
        PDEV* ppdev = pClient->ppdev;
        vDebugPrint(DA_CORE | DL_ENTRY, "uQSUnregisterClient - phclient = 0x%lX", hclient);
        if (pClient->hProcessObj && !EngDeleteDriverObj(pClient->hProcessObj, FALSE, FALSE)) {
            // The engine runs the callback later; until then the client holds nothing of the device.
            vFreeClientDMABlocks(ppdev, pClient);
            ppdev->apQSClients[pClient->iSlot] = nullptr;
            pClient->ppdev = nullptr;
            pClient->flags |= QSC_DETACHED;
            vDetachHandle(pClient);
        }
        // When the engine object was deleted, or there was none, the client ends here. Both ways
        // then leave the count once, and the callback of a detached client does not count again.
        if (!(pClient->flags & QSC_DETACHED)) vDisableQSClient(ppdev, pClient);
        vLastClientLeft(ppdev);
    }
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSUnregisterClient - EXIT (return 0x%lX)", ul);
    return ul;
}
