/*
 * Ties window objects to records that hold their visible rectangles. Each record is both linked
 * into the device's list and set as the object's consumer, which is how the callback gets from a
 * window to its record. Region changes rebuild the rectangles; deletion calls vQSWindowGone while
 * the record still exists, then unlinks and frees it.
 */
#include "gastrel/core/window.h"
#include "gastrel/ring/qs.h"
#include "sharedcore/wndclip.h"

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
        // Cleared before the free, so a later callback stops at its null check.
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

VOID vCallback_QSWndChangeProc(WNDOBJ* pwo, WNDRECORD* pRecord) {
    // A list that does not fit is only logged.
    if (!bRebuildWndRects(pwo, &pRecord->cRects, WND_RECTS)) vDebugPrint(DL_FAIL, "vCallback_QSWndChangeProc - cliplist too long!");
}

VOID CALLBACK vCallback_WndObj(WNDOBJ* pwo, FLONG fl) {
    if (!pwo || !pwo->pvConsumer || (fl & WOC_CHANGED)) return;
    auto* pRecord = static_cast<WNDRECORD*>(pwo->pvConsumer);
    if (fl & WOC_DELETE) {
        vQSWindowGone(&pRecord->head);
        vRemoveWndRecord(pRecord->head.ppdev, pRecord);
    } else if (fl & WOC_RGN_CLIENT) {
        vCallback_QSWndChangeProc(pwo, pRecord);
    }
}

VOID vRemoveWndRecords(PDEV* ppdev) {
    // Ends because each pass unlinks the first record.
    while (WNDRECORD* pRecord = ppdev->WndHead.pNext) {
        vQSWindowGone(&pRecord->head);
        vRemoveWndRecord(ppdev, pRecord);
    }
}
