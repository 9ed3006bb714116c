// Reservations count entries in the shared block and refresh the count from the chip only when they
// would cross a limit: from the status shadow in memory when the chip keeps one, else from the status
// register. Long waits are offered to the miniport's wait routine, which may let the driver sleep on
// the engine event; the driver polls the condition itself afterwards either way. No wait outlasts
// kChipAnswerMs of a chip that has stopped.
#include "jorvak/fifo/fifo.h"

#include "jorvak/core/debug.h"

namespace {

BOOL bShadowPath(PDEV* ppdev) {
    return ppdev->ulChipClass != CHIP_CLASS_NO_SHADOW && ppdev->pShared->bShadowStatus &&
           ulSharedRead(&ppdev->pulMpShared[0]) == 0;
}

ULONG ulRead(volatile ULONG* pul) { return READ_REGISTER_ULONG(pul); }

// Offers the wait to the miniport; sleeps on the engine event when it takes it. The sleep is
// bounded too: a condition the chip never reaches leaves the event unsignalled.
VOID vOfferWait(PDEV* ppdev, volatile ULONG* pulWatch, ULONG ulValue, ULONG ulMask, ULONG ulMode) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    EngClearEvent(ppdev->hWaitEvent);
    if (pShared->pfnWait(const_cast<ULONG*>(pulWatch), ulValue, ulMask, ulMode, ppdev->hWaitEvent, pShared->pvWaitContext)) {
        LARGE_INTEGER liTimeOut;
        liTimeOut.QuadPart = -kChipAnswerMs * 10000;
        if (!EngWaitForSingleObject(ppdev->hWaitEvent, &liTimeOut))
            vDebugPrint("vOfferWait - the engine event was not signalled");
    }
}

// The shadow path's idle wait and busy query: a tag the engine posts once it has reached it.
VOID vWaitForTag(PDEV* ppdev, BOOL bOfferWait, PCSTR pszStuck) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    USHORT usTag = pShared->usEventTag;
    vFifoWrite(ppdev, FIFO_CMD_TAG(usTag));
    vFifoWrite(ppdev, FIFO_CMD_TAG(usTag));
    if (bOfferWait) vOfferWait(ppdev, ppdev->pulShadowStatus + 1, usTag, 0xFFFF, 0);
    bPollChip(pszStuck, [&] { return (ulRead(ppdev->pulShadowStatus + 1) & 0xFFFF) == usTag; });
    vSharedSet(&pShared->ulFifoUsed, ulRead(ppdev->pulShadowStatus) & 0xFFFF);
    pShared->usEventTag = static_cast<USHORT>(usTag + 1);
}

}  // namespace

VOID vFifoReserve(PDEV* ppdev, ULONG n) {
    if (!bShadowPath(ppdev)) {
        vFifoReservePolled(ppdev, n);
        return;
    }
    ULONG* pulUsed = &ppdev->pShared->ulFifoUsed;
    if (ulSharedRead(pulUsed) + n >= FIFO_SHADOW_LIMIT) {
        if (static_cast<LONG>(n) > FIFO_EVENT_WAIT) vOfferWait(ppdev, ppdev->pulShadowStatus, FIFO_SHADOW_LIMIT, 0xFFFF, 3);
        ULONG ulCount = 0;
        bPollChip("vFifoReserve - the FIFO did not drain", [&] {
            ulCount = ulRead(ppdev->pulShadowStatus) & 0xFFFF;
            return ulCount <= FIFO_SHADOW_LIMIT;
        });
        vSharedSet(pulUsed, ulCount);
    }
    ulSharedAdd(pulUsed, n);
}

VOID vFifoReservePolled(PDEV* ppdev, ULONG n) {
    ULONG* pulUsed = &ppdev->pShared->ulFifoUsed;
    if (ulSharedRead(pulUsed) + n >= FIFO_POLLED_LIMIT) {
        if (static_cast<LONG>(n) > FIFO_EVENT_WAIT) vOfferWait(ppdev, ppdev->pulStatus, FIFO_POLLED_LIMIT - n, 0xFFFF, 3);
        ULONG ulCount = 0;
        bPollChip("vFifoReservePolled - the FIFO did not drain", [&] {
            ulCount = ulRead(ppdev->pulStatus) & 0xFFFF;
            return ulCount + n < FIFO_POLLED_LIMIT;
        });
        vSharedSet(pulUsed, ulCount);
    }
    ulSharedAdd(pulUsed, n);
}

VOID vWaitForIdle(PDEV* ppdev) {
    vFifoReserve(ppdev, FIFO_DRAIN);
    ppdev->cPendingBlts = 0;
    if (!bShadowPath(ppdev)) {
        vWaitForIdleStatus(ppdev);
        return;
    }
    vFifoWrite(ppdev, FIFO_CMD_WAIT_IDLE);
    vWaitForTag(ppdev, TRUE, "vWaitForIdle - the engine did not reach its tag");
}

VOID vWaitForIdleStatus(PDEV* ppdev) {
    vOfferWait(ppdev, ppdev->pulStatus, ENGINE_IDLE, 0xFFFF, 0);
    ULONG ulStatus = 0;
    bPollChip("vWaitForIdleStatus - the engine did not go idle", [&] {
        ulStatus = ulRead(ppdev->pulStatus);
        return (ulStatus & ENGINE_IDLE) == ENGINE_IDLE;
    });
    vSharedSet(&ppdev->pShared->ulFifoUsed, ulStatus & 0xFFFF);
    ppdev->cPendingBlts = 0;
}

ULONG ulChipWord(PDEV* ppdev, ULONG iShadow, ULONG ulRegister) {
    if (!bShadowPath(ppdev)) return ulRead(reinterpret_cast<volatile ULONG*>(ppdev->pjMmio + ulRegister));
    vWaitForTag(ppdev, FALSE, "ulChipWord - the engine did not reach its tag");
    return ulRead(ppdev->pulShadowStatus + iShadow);
}

BOOL bEngineBusy(PDEV* ppdev) { return (ulChipWord(ppdev, 0, REG_STATUS) & ENGINE_IDLE) != ENGINE_IDLE; }

VOID vRestore2DState(PDEV* ppdev) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    ppdev->bDstLoaded = FALSE;
    if (pShared->ulLastDstDesc == ppdev->ulScreenDesc && pShared->ulLastDstOffset == ppdev->ulScreenOffset) return;
    vWaitForIdle(ppdev);
    vFifoReserve(ppdev, FIFO_DRAIN);
    vFifoReserve(ppdev, 4);
    vFifoWrite(ppdev, FIFO_CMD_WAIT_2D, 0);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(2, 0xE0), 1);
    vFifoWrite(ppdev, ppdev->ulScreenOffset, 2);
    vFifoWrite(ppdev, ppdev->ulScreenDesc | 9, 3);
    vFifoReserve(ppdev, FIFO_DRAIN);
    vWaitForIdle(ppdev);
    pShared->ulLastDstDesc = ppdev->ulScreenDesc;
    pShared->ulLastDstOffset = ppdev->ulScreenOffset;
}
