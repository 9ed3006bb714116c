// DrvAssertMode: switching to full screen and back, under the hardware lock shared with the chip's
// other users (the other view, DirectDraw, Direct3D and the OpenGL client driver).
#include "jorvak/core/entries.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/memory/heap.h"

namespace {
constexpr ULONG kLockAttempts = 1000;

// Bit 1 taken with an interlocked test-and-set on the word's low 16 bits.
BOOL bTakeHwLock(PDEV* ppdev) {
    auto* pus = reinterpret_cast<USHORT*>(ppdev->pulHwLock);
    for (ULONG i = 0; i < kLockAttempts; ++i) {
        if (!(__atomic_fetch_or(pus, static_cast<USHORT>(HWLOCK_TAKEN), __ATOMIC_SEQ_CST) & HWLOCK_TAKEN)) return TRUE;
        vWaitForIdle(ppdev);
    }
    return FALSE;
}

VOID vEndAssert(PDEV* ppdev) { ppdev->pulMpShared[0] = ppdev->pulMpShared[1] = 0; }

BOOL bSwitchAway(PDEV* ppdev) {
    // Without the lock another user owns the chip and its lock bits: the switch fails, untouched.
    if (!bTakeHwLock(ppdev)) return FALSE;
    ulSharedSetBits(ppdev->pulHwLock, HWLOCK_TAKEN | HWLOCK_AWAY);
    vWaitForIdle(ppdev);
    vAssertModeDirectDraw(ppdev, FALSE);
    vD3DInvalidateContexts(ppdev, FALSE);
    vNoOp2(ppdev, FALSE);
    if (bEvictBitmaps(ppdev, FALSE)) {
        if (bSetModeHardware(ppdev, FALSE)) {
            ppdev->flStatus |= STAT_SWITCHED_AWAY;
            ppdev->bEnabled = FALSE;
            vLoseOpenGLWindows(ppdev);
            vEndAssert(ppdev);
            return TRUE;
        }
        bEvictBitmaps(ppdev, TRUE);
    }
    vAssertModePointer(ppdev, TRUE);
    vNoOp2(ppdev, TRUE);
    vD3DInvalidateContexts(ppdev, TRUE);
    vAssertModeDirectDraw(ppdev, TRUE);
    // The device stays in its mode and usable: give the chip back to its other users.
    ulSharedClearBits(ppdev->pulHwLock, HWLOCK_TAKEN | HWLOCK_AWAY);
    vEndAssert(ppdev);
    return FALSE;
}

BOOL bSwitchBack(PDEV* ppdev) {
    if (!bSetModeHardware(ppdev, TRUE)) {
        vEndAssert(ppdev);
        return FALSE;
    }
    bEvictBitmaps(ppdev, TRUE);
    vAssertModePointer(ppdev, TRUE);
    vNoOp2(ppdev, TRUE);
    vAssertModeDirectDraw(ppdev, TRUE);
    ppdev->bEnabled = TRUE;
    ulSharedClearBits(ppdev->pulHwLock, HWLOCK_TAKEN | HWLOCK_AWAY);
    ppdev->flStatus &= ~STAT_SWITCHED_AWAY;
    vWaitForIdle(ppdev);
    if (ppdev->bSecondView) vLoadSecondViewBase(ppdev);
    vEndAssert(ppdev);
    return TRUE;
}
}  // namespace

BOOL APIENTRY DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    return bEnable ? bSwitchBack(ppdev) : bSwitchAway(ppdev);
}
