// The command FIFO, the register window's VGA, sequencer and CRT-controller access, the command-buffer
// switches of the shared block and the empty hooks of command-buffer mode.
#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

namespace {
// How long the engine may take to make room or go idle, and the display to reach its retrace, on the
// virtual clock; past that the engine or the display is taken as hung.
constexpr ULONG kEngineWaitMs = 100;

ULONG ulStatus(PDEV* ppdev) { return READ_REGISTER_ULONG(const_cast<ULONG*>(ppdev->pulStatus)); }
}  // namespace

BOOL bWaitExpired(LONGLONG* pllDeadline, ULONG ulMilliseconds) {
    LONGLONG llNow = 0, llFrequency = 0;
    EngQueryPerformanceCounter(&llNow);
    if (*pllDeadline == 0) {
        EngQueryPerformanceFrequency(&llFrequency);
        *pllDeadline = llNow + llFrequency * ulMilliseconds / 1000 + 1;
        return FALSE;
    }
    return llNow >= *pllDeadline;
}

VOID vFifoWriteDword(volatile ULONG* pulBase, ULONG cjOffset, ULONG ul) {
    WRITE_REGISTER_ULONG(reinterpret_cast<ULONG*>(reinterpret_cast<ULONG_PTR>(pulBase) + cjOffset), ul);
}

BOOL vFifoReserve(PDEV* ppdev, ULONG n) {
    LONGLONG llDeadline = 0;
    while (ppdev->ulFifoUsed + n >= FIFO_ENTRIES) {
        if (bWaitExpired(&llDeadline, kEngineWaitMs)) return FALSE;
        ppdev->ulFifoUsed = ulStatus(ppdev) & STATUS_COUNT;
    }
    ppdev->ulFifoUsed += n;
    return TRUE;
}

BOOL vWaitForIdle(PDEV* ppdev) {
    LONGLONG llDeadline = 0;
    for (;;) {
        ulStatus(ppdev);
        ulStatus(ppdev);
        if ((ulStatus(ppdev) & STATUS_IDLE_MASK) == STATUS_IDLE) break;
        if (bWaitExpired(&llDeadline, kEngineWaitMs)) return FALSE;
    }
    ppdev->ulFifoUsed = ulStatus(ppdev) & STATUS_COUNT;
    ppdev->jQueuedBlits = 0;
    return TRUE;
}

BOOL bFillCmdBufferMode(PDEV* ppdev) { return ppdev->pShared->ajSwitch[SW_FILL]; }
BOOL bTextCmdBufferMode(PDEV* ppdev) { return ppdev->pShared->ajSwitch[SW_TEXT]; }
BOOL bSyncCmdBufferMode(PDEV* ppdev) { return ppdev->pShared->ajSwitch[SW_SYNC]; }

VOID vClearCmdBufferRequests(PDEV* ppdev, ULONG fl) {
    SHAREDBLOCK* psb = ppdev->pShared;
    if (psb->flCmdRequests & 1) return;
    psb->flCmdRequests &= ~fl;
    if (psb->flCmdRequests == 0)
        for (BYTE& j : psb->ajSwitch) j = 0;
}

ULONG ulReadReg(PDEV* ppdev, ULONG offset) {
    return READ_REGISTER_ULONG(reinterpret_cast<ULONG*>(ppdev->pjMmio + offset));
}
VOID vWriteReg(PDEV* ppdev, ULONG offset, ULONG value) {
    WRITE_REGISTER_ULONG(reinterpret_cast<ULONG*>(ppdev->pjMmio + offset), value);
}

BYTE jReadVgaRegister(PDEV* ppdev, ULONG port) { return READ_REGISTER_UCHAR(ppdev->pjMmio + REG_VGA + port); }
BOOL bInVerticalRetrace(PDEV* ppdev) { return jReadVgaRegister(ppdev, VGA_STATUS) & VGA_RETRACE; }

namespace {
VOID vWriteIndexed(PDEV* ppdev, ULONG port, BYTE index, BYTE value) {
    WRITE_REGISTER_USHORT(reinterpret_cast<USHORT*>(ppdev->pjMmio + port), static_cast<USHORT>(value << 8 | index));
}
BYTE jReadIndexed(PDEV* ppdev, ULONG port, BYTE index) {
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + port, index);
    return READ_REGISTER_UCHAR(ppdev->pjMmio + port + 1);
}
}  // namespace

VOID vWriteCrtc(PDEV* ppdev, BYTE index, BYTE value) { vWriteIndexed(ppdev, VGA_CRTC, index, value); }
BYTE jReadCrtc(PDEV* ppdev, BYTE index) { return jReadIndexed(ppdev, VGA_CRTC, index); }
VOID vWriteSeq(PDEV* ppdev, BYTE index, BYTE value) { vWriteIndexed(ppdev, VGA_SEQ, index, value); }
BYTE jReadSeq(PDEV* ppdev, BYTE index) { return jReadIndexed(ppdev, VGA_SEQ, index); }

BOOL bFifoBegin(FIFOPACKET* pkt, PDEV* ppdev, ULONG cReserve, ULONG cjStart) {
    pkt->ppdev = ppdev;
    pkt->cj = cjStart;
    return vFifoReserve(ppdev, cReserve);
}

BOOL bFifoMore(FIFOPACKET* pkt, ULONG cReserve) { return vFifoReserve(pkt->ppdev, cReserve); }

VOID vFifoPut(FIFOPACKET* pkt, ULONG ul) {
    vFifoWriteDword(pkt->ppdev->pulFifo, pkt->cj, ul);
    pkt->cj += 4;
}

VOID vFifoLine(FIFOPACKET* pkt, const ULONG* pul, ULONG c) {
    for (ULONG i = 0; i < c; ++i) vFifoWriteDword(pkt->ppdev->pulFifo, 4 * i, pul[i]);
}

VOID vNoOp1(PVOID) {}
VOID vNoOp2(PVOID, ULONG) {}
VOID vNoOp3(PVOID, ULONG, PVOID) {}
VOID vNoOp4(PVOID, PVOID, PVOID, PVOID) {}

VOID APIENTRY DrvSynchronize(DHPDEV dhpdev, RECTL*) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (ppdev->flSync & ESC_NO_SYNC) return;
    // Calls are serialised, so nothing can enable the device while this one waits: without the
    // hardware there is nothing to drain.
    if (!ppdev->bEnabled) return;
    if (!bSyncCmdBufferMode(ppdev) && !vFifoReserve(ppdev, FIFO_DRAIN)) return;
    vWaitForIdle(ppdev);
}
