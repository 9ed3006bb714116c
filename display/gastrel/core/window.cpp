#include "gastrel/core/window.h"

BOOL bAddWndRecord(PDEV* ppdev, WNDOBJ* pwo, HWND hwnd) {
    auto* pRecord = static_cast<WNDRECORD*>(DbgEngAllocMem(0x20, FL_ZERO_MEMORY, sizeof(WNDRECORD), ALLOC_TAG));
    if (!pRecord) return FALSE;
    pRecord->head.pwo = pwo;
    pRecord->head.hwnd = hwnd;
    pRecord->head.ppdev = ppdev;
    pRecord->head.pNext = ppdev->WndHead.pNext;
    ppdev->WndHead.pNext = pRecord;
    WNDOBJ_vSetConsumer(pwo, pRecord);
    return TRUE;
}

VOID vRemoveWndRecord(PDEV* ppdev, WNDRECORD* pRecord) {
    for (WNDHEAD* p = &ppdev->WndHead; p->pNext; p = &p->pNext->head) {
        if (p->pNext != pRecord) continue;
        WNDOBJ_vSetConsumer(pRecord->head.pwo, nullptr);
        p->pNext = pRecord->head.pNext;
        DbgEngFree(pRecord);
        return;
    }
}

WNDHEAD* pFindWndRecord(PDEV* ppdev, HWND hwnd) {
    for (WNDHEAD* p = &ppdev->WndHead; p; p = p->pNext ? &p->pNext->head : nullptr)
        if (p->hwnd == hwnd) return p;
    return nullptr;
}

// Without queue-server clients a window's change has no list to clip: only its end matters.
VOID CALLBACK vCallback_WndObj(WNDOBJ* pwo, FLONG fl) {
    if (!pwo || !pwo->pvConsumer || !(fl & WOC_DELETE)) return;
    auto* pRecord = static_cast<WNDRECORD*>(pwo->pvConsumer);
    pRecord->head.pClients = nullptr;
    vRemoveWndRecord(pRecord->head.ppdev, pRecord);
}

VOID vRemoveWndRecords(PDEV* ppdev) {
    while (WNDRECORD* pRecord = ppdev->WndHead.pNext) vRemoveWndRecord(ppdev, pRecord);
}
