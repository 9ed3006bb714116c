// The 2D engine: its register-address tables, the command-queue credit, the idle wait, the CPU-blit
// ring's slots and the indexed VGA-style registers. Every wait on the engine is bounded on the clock.
#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"

namespace {
// Builds the per-view register-address tables, then meters queue room, ring slots and idle waits
// through one status register. That register is read through pRegBlt[BLT_TRIGGER], so
// vInitBltRegTable must run before the queue, slot and idle routines. Queue credit is cached in
// the PDEV, while the free ring-slot count sits in the block both views share. A wait that runs
// out of time logs the fact and returns without an error result.
constexpr ULONG kStatusFree = 0xFFFF, kStatusIdle = 0xE0000000;
constexpr ULONG kQueueMargin = 32;
// The in-use count is a five-bit status field that tops out at 31, one less than BLT_SLOTS.
constexpr ULONG kUsableSlots = 31;

ULONG ulStatus(PDEV* ppdev) { return ulReadReg32(ppdev->pRegBlt[BLT_TRIGGER]); }


// ppTable must have room for c pointers; entry order has to match the BLT_, LINE_ and CUR_ enums.
VOID vFill(BYTE** ppTable, BYTE* pjBase, const ULONG* pulOffsets, ULONG c) {
    for (ULONG i = 0; i < c; ++i) ppTable[i] = pjBase + pulOffsets[i];
}
}  // namespace

Deadline::Deadline() {
    LONGLONG llFrequency = 0;
    EngQueryPerformanceCounter(&llEnd_);
    EngQueryPerformanceFrequency(&llFrequency);
    // The extra tick makes up for the truncating division: at 3,579,545 ticks a second, 20 ms is
    // 71,590.9, which becomes 71,591.
    llEnd_ += llFrequency * kEngineWaitMs / 1000 + 1;
}

BOOL Deadline::bExpired(const char* pszWhat) const {
    LONGLONG llNow = 0;
    EngQueryPerformanceCounter(&llNow);
    if (llNow < llEnd_) return FALSE;
    vDebugPrint(0, "2D engine hung: %s\n", pszWhat);
    return TRUE;
}

BOOL bEngineIdle(PDEV* ppdev) { return (ulStatus(ppdev) & kStatusIdle) == kStatusIdle; }

VOID vInitBltRegTable(PDEV* ppdev) {
    static const ULONG k2D[22] = {0x8200, 0x8204, 0x8206, 0x8207, 0x8208, 0x820A, 0x820C, 0x820E, 0x8210, 0x8214, 0x8216,
                                  0x8218, 0x821A, 0x821C, 0x8220, 0x8224, 0x8228, 0x822C, 0x8234, 0x8236, 0x8238, 0x823A};
    static const ULONG kMM[3] = {0x823C, 0x8240, 0x8300};
    // The last three entries, from BLT_COMMAND (22) on, are based on pjMmio instead of pj2DBase.
    vFill(ppdev->pRegBlt, ppdev->pj2DBase, k2D, 22);
    vFill(ppdev->pRegBlt + 22, ppdev->pjMmio, kMM, 3);
}

// Indexes differ from the blit table: 0x8234 is entry 17 here but entry 18 there, so LINE_ and
// BLT_ names cannot be swapped.
VOID vInitLineRegTable(PDEV* ppdev) {
    static const ULONG k2D[21] = {0x8200, 0x8204, 0x8206, 0x8207, 0x8208, 0x820A, 0x820C, 0x820E, 0x8210, 0x8214, 0x8216,
                                  0x8218, 0x821A, 0x821C, 0x8220, 0x822C, 0x8230, 0x8234, 0x8236, 0x8238, 0x823A};
    static const ULONG kMM[4] = {0x823C, 0x8240, 0x8300, 0x8302};
    vFill(ppdev->pRegLine, ppdev->pj2DBase, k2D, 21);
    vFill(ppdev->pRegLine + 21, ppdev->pjMmio, kMM, 4);
}

VOID vInitCursorRegTable1(PDEV* ppdev) {
    static const ULONG k[5] = {0x8500, 0x8504, 0x8508, 0x850C, 0x8510};
    vFill(ppdev->pRegCursor1, ppdev->pjMmio, k, 5);
}

VOID vInitCursorRegTable2(PDEV* ppdev) {
    static const ULONG k[5] = {0x8520, 0x8524, 0x8528, 0x852C, 0x8530};
    vFill(ppdev->pRegCursor2, ppdev->pjMmio, k, 5);
}

// Spends cached credit and polls the hardware once less than n + 32 is left. With a credit of 100
// and n = 10 no register is read and 90 remains; with 41 it polls until at least 42 is free.
VOID vQueueReserve(PDEV* ppdev, ULONG n) {
    ULONG f = ppdev->ulQueueFree;
    if (f < n + kQueueMargin) {
        Deadline deadline;
        do {
            f = ulStatus(ppdev) & kStatusFree;
        } while (f < n + kQueueMargin && !deadline.bExpired("no command-queue room"));
    }
    // After a timeout f can be below n; storing 0 avoids an unsigned wrap and makes the next call
    // poll again.
    ppdev->ulQueueFree = f >= n ? f - n : 0;
}

// Reads the live count without waiting, and leaves the cached credit alone.
BOOL bQueueHasRoom(PDEV* ppdev, ULONG n) { return (ulStatus(ppdev) & kStatusFree) >= n; }

VOID vWaitEngineIdle(PDEV* ppdev) {
    Deadline deadline;
    // Idle has to be seen in two separate reads, both under the same deadline.
    for (int pass = 0; pass < 2; ++pass)
        while (!bEngineIdle(ppdev))
            if (deadline.bExpired("not idle")) return;
}

VOID APIENTRY DrvSynchronize(DHPDEV dhpdev, RECTL*) {
    vDebugPrint(1, "DrvSynchronize: Enter \n");
    vWaitEngineIdle(ppdevOf(dhpdev));
}

// The next slot of the CPU-blit ring, once the engine has one free.
BYTE* pjNextBltSlot(PDEV* ppdev) {
    VIDEO_GLOBAL_VARIABLE* pg = ppdev->pGlobal;
    if (pg->ulFreeBltSlots == 0) {
        Deadline deadline;
        ULONG inUse;
        while ((inUse = (ulStatus(ppdev) >> 24) & 0x1F) >= kUsableSlots)
            if (deadline.bExpired("no CPU-blit slot")) break;
        // With 5 slots in use the cached count becomes 26, and the status is not read again until
        // those are spent.
        pg->ulFreeBltSlots = inUse < kUsableSlots ? kUsableSlots - inUse : 0;
    }
    // The mask wraps slot 31 to 0 and needs BLT_SLOTS to be a power of two.
    ppdev->iBltSlot = (ppdev->iBltSlot + 1) & (BLT_SLOTS - 1);
    if (pg->ulFreeBltSlots) pg->ulFreeBltSlots -= 1;
    return ppdev->pjBltBuffer + ppdev->iBltSlot * BLT_SLOT_BYTES;
}

VOID vWriteIndexedReg(ULONG port, UCHAR index, UCHAR value) {
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)), index);
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port + 1)), value);
}

UCHAR jReadIndexedReg(ULONG port, UCHAR index) {
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)), index);
    return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port + 1)));
}

UCHAR jAndIndexedReg(ULONG port, UCHAR index, UCHAR mask) {
    UCHAR v = static_cast<UCHAR>(jReadIndexedReg(port, index) & mask);
    // The read above left the index selected, so the data port can be written directly.
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port + 1)), v);
    return v;
}
