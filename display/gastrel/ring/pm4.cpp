// The PM4 ring protocol: reserve, write, submit; the wait for space that wraps the ring; and
// synchronisation with the command processor.
#include "gastrel/ring/pm4.h"

#include "sharedcore/miniport.h"

namespace {

// Adds the tail room, then rounds up to the alignment: with mask 15 a sum of 100 becomes 112.
ULONG ulNeed(HWCONTEXT* pHw, LONG n) {
    return (static_cast<ULONG>(n) + PM4_TAIL_ROOM + pHw->ulAlignMask) & ~pHw->ulAlignMask;
}

VOID vReadPtr(HWCONTEXT* pHw) {
    if (!(pHw->flHw & HW_RPTR_WRITEBACK)) pHw->ulReadPtr = ulReadRegister(pHw, REG_READ_PTR);
}

VOID vWaitEngineIdle(HWCONTEXT* pHw) {
    vPollChip("vPM4Synchronize - engine never went idle", [pHw] { return !(ulReadRegister(pHw, REG_CP_STATUS) & CP_BUSY); });
}

// Steps 2 and 3 of a synchronise: the reader reaches the write index, then the engine goes idle.
VOID vDrain(HWCONTEXT* pHw) {
    vPollChip("vPM4Synchronize - ring never drained", [pHw] {
        if (!(pHw->flHw & HW_RPTR_WRITEBACK)) pHw->ulReadPtr = ulReadRegister(pHw, REG_READ_PTR);
        return pHw->ulReadPtr == pHw->ulWriteIndex;
    });
    vWaitEngineIdle(pHw);
    pHw->lFree = static_cast<LONG>(pHw->ulRingSize);
}

// The checks and padding a submission and a queue share; answers the padded end.
ULONG* pulClose(HWCONTEXT* pHw, ULONG* p) {
    if (reinterpret_cast<BYTE*>(p) - reinterpret_cast<BYTE*>(pHw->pulWrite) > pHw->lAllocSize * 4)
        vDebugPrint(DL_FAIL, "RING entries consumed exceeds space allocated");
    if (p < pHw->pulRing || p >= pHw->pulRing + pHw->ulRingSize) vDebugPrint(DL_FAIL, "ring pointer is invalid ");
    while (ulAddress(p) & pHw->ulAlignMask) *p++ = PM4_TYPE2;
    // Charges the fillers as well as the caller's dwords; lFree, pulWrite and ulWriteIndex must
    // move together.
    pHw->lFree -= static_cast<LONG>(p - pHw->pulWrite);
    pHw->pulWrite = p;
    pHw->ulWriteIndex = static_cast<ULONG>(p - pHw->pulRing);
    return p;
}

}  // namespace

// After a wrap writing resumes at PM4_RING_START, so a reservation that does not fit behind it
// would never fit.
BOOL bPM4RingHolds(HWCONTEXT* pHw, LONG n) { return PM4_RING_START + ulNeed(pHw, n) < pHw->ulRingSize; }

ULONG* pulPM4Reserve(HWCONTEXT* pHw, LONG n) {
    pHw->lAllocSize = n;
    if (pHw->lMaxAlloc < n) vDebugPrint(DL_FAIL, "RING size to allocate exceeds max size");
    if (!(pHw->flHw & HW_PM4)) vDebugPrint(DL_FAIL, "PM4 not enabled!");
    ULONG need = ulNeed(pHw, n);
    if (pHw->ulWriteIndex + need >= pHw->ulRingSize || pHw->lFree < static_cast<LONG>(need)) vPM4WaitForRingSpace(pHw, n);
    // Taken after the wait, which may have moved pulWrite back to PM4_RING_START. The room is only
    // used up in pulClose.
    pHw->pulAllocStart = pHw->pulWrite;
    return pHw->pulWrite;
}

VOID vPM4Submit(HWCONTEXT* pHw, ULONG* p) {
    PDEV* ppdev = pHw->ppdev;
    // Nothing moves in this debug case, so the next reservation writes over the same dwords.
    if (ppdev->flPM4Debug & 1) return;
    if (p >= pHw->pulRing && p < pHw->pulRing + pHw->ulRingSize) {
        volatile ULONG ulTouch = *p;  // the read the processor's fetch needs to see the last store
        (void)ulTouch;
    }
    pulClose(pHw, p);
    vWriteRegister(pHw, REG_WRITE_PTR, pHw->ulWriteIndex);
    pHw->flHw &= ~HW_SYNCHRONISED;
    if (ppdev->flDisable & DIS_SYNCHRONOUS) vDrain(pHw);
    pHw->ulOwner = PM4_OWNER_DISP;
}

// Leaves the write pointer register alone, so the processor sees these dwords with the next
// submission.
VOID vPM4Queue(HWCONTEXT* pHw, ULONG* p) { pulClose(pHw, p); }

VOID vPM4Synchronize(HWCONTEXT* pHw) {
    if (!(pHw->flHw & HW_PM4)) {
        vWaitEngineIdle(pHw);
        return;
    }
    if (pHw->flHw & HW_SYNCHRONISED) return;
    vDrain(pHw);
    ULONG* p = pulPM4Reserve(pHw, 4);
    *p++ = 0x000005D2;
    *p++ = 0x00000100;
    *p++ = 0x000005C7;
    *p++ = 0x00000000;
    // Queued and not submitted: the processor stays idle, and HW_SYNCHRONISED holds until
    // vPM4Submit clears it.
    vPM4Queue(pHw, p);
    pHw->flHw |= HW_SYNCHRONISED;
}

VOID vPM4WaitForRingSpace(HWCONTEXT* pHw, LONG n) {
    ULONG need = ulNeed(pHw, n);
    if (pHw->ulWriteIndex + need >= pHw->ulRingSize) {
        // Waits until the reader is behind the writer and past the start area, which the wrap is
        // about to write over.
        vPollChip("vPM4WaitForRingSpace - reader never passed the ring's start", [pHw] {
            vReadPtr(pHw);
            return pHw->ulReadPtr <= pHw->ulWriteIndex && pHw->ulReadPtr > PM4_RING_START + pHw->ulWrapPad;
        });
        ULONGLONG liStamp;
        vQSNextTimeStamp(&liStamp);
        pHw->ppdev->liLastTimeStamp = liStamp;
        pHw->liLastSentConsumed = pHw->liLastSentRetired = liStamp;
        ULONG* p = pHw->pulWrite;
        *p++ = PM4_TIMESTAMP;
        *p++ = static_cast<ULONG>(liStamp);
        *p++ = static_cast<ULONG>(liStamp >> 32);
        pHw->pulWrite = p;
        // The no-operation body runs through the ring's end. In a ring of 8192 with write index
        // 8000 the count is 250; the header at 8003 and 251 body dwords end at index 62.
        ULONG count = pHw->ulRingSize - pHw->ulWriteIndex + 58;
        // The count field holds 14 bits, so a larger skip first sheds a packet of 65 dwords: 0x3F
        // is 63, for 64 body dwords and the header.
        if (count > 0x3FFF) {
            *pHw->pulWrite = 0xC03F1000;
            pHw->pulWrite += 65;
            pHw->ulWriteIndex += 65;
            vWriteRegister(pHw, REG_WRITE_PTR, pHw->ulWriteIndex);
            count -= 65;
        }
        *pHw->pulWrite = 0xC0001000 | count << 16;
        pHw->ulWriteIndex = PM4_RING_START;
        vWriteRegister(pHw, REG_WRITE_PTR, PM4_RING_START);
        pHw->pulWrite = pHw->pulRing + PM4_RING_START;
        pHw->lFree = 0;
        vQSNextTimeStamp(&pHw->ppdev->liLastTimeStamp);
    }
    // One dword stays unused, since equal pointers mean an empty ring. With 8192 dwords, read 100
    // and write 300 leave 7991; read 300 and write 100 leave 199.
    vPollChip("vPM4WaitForRingSpace - no room came free", [pHw, need] {
        vReadPtr(pHw);
        if (pHw->ulReadPtr > pHw->ulWriteIndex)
            pHw->lFree = static_cast<LONG>(pHw->ulReadPtr - pHw->ulWriteIndex - 1);
        else
            pHw->lFree = static_cast<LONG>(pHw->ulRingSize - pHw->ulWriteIndex + pHw->ulReadPtr - 1);
        return pHw->lFree >= static_cast<LONG>(need);
    });
}
