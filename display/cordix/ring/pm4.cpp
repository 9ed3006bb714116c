// The PM4 ring: reservation, commit, idle, wrap and the driver-wide time stamps.
#include "cordix/ring/pm4.h"

#include "cordix/core/miniport.h"
#include "sharedcore/ring.h"

const ULONG gaulPM4IdleWords[6] = {0x000005C5, 0x0000000F, 0x0000057D, 0x00000000, 0x000005C8, 0x00040000};

namespace {

LONG lAligned(HWCONTEXT* pHw, LONG n) {
    return static_cast<LONG>((static_cast<ULONG>(n) + PM4_MARGIN + pHw->dAlignMask) & ~pHw->dAlignMask);
}

// The read index: written back by the chip, or copied from the register.
ULONG ulReadIndex(HWCONTEXT* pHw) {
    if (!(pHw->dPM4Flags & PM4_RPTR_WRITEBACK)) pHw->dReadIndex = ulReadRegister(pHw, REG_READ_INDEX);
    return *static_cast<volatile ULONG*>(&pHw->dReadIndex);
}

VOID vWaitForRingDrained(HWCONTEXT* pHw) {
    vPollChip("vWaitForRingDrained - the ring did not drain", [pHw] {
        if (ulReadIndex(pHw) == pHw->dWriteIndex) return true;
        // Written-back progress shows in memory alone; the status read lets the chip's time pass.
        if (pHw->dPM4Flags & PM4_RPTR_WRITEBACK) ulReadRegister(pHw, REG_ENGINE_STATUS);
        return false;
    });
}

// The checks and bookkeeping a commit shares with the queued idle packets.
VOID vAdvanceWrite(HWCONTEXT* pHw, ULONG* p, ULONG flActive) {
    CDX_ASSERT(p - pHw->pdwPacketStart <= pHw->iReserved, "RING entries consumed exceeds space allocated");
    CDX_ASSERT(p >= pHw->pdwRingBase && p < pHw->pdwRingBase + pHw->dRingSize, "ring pointer is invalid ");
    while (reinterpret_cast<ULONG_PTR>(p) & pHw->dAlignMask) *p++ = PM4_TYPE2;
    CDX_ASSERT(pHw->dPM4Flags & flActive, "PM4 not enabled!");
    pHw->iFree -= static_cast<LONG>(p - pHw->pdwWrite);
    pHw->pdwWrite = p;
    pHw->dWriteIndex = static_cast<ULONG>(p - pHw->pdwRingBase);
}

}  // namespace

ULONG* pulRetirePacket(ULONG* p, ULONGLONG liStamp) {
    *p++ = 0xC0002600;
    *p++ = 0;
    *p++ = 0x00010578;
    *p++ = static_cast<ULONG>(liStamp);
    *p++ = static_cast<ULONG>(liStamp >> 32);
    return p;
}

ULONG* pulConsumePacket(ULONG* p, ULONGLONG liStamp) {
    *p++ = 0x0001057A;
    *p++ = static_cast<ULONG>(liStamp);
    *p++ = static_cast<ULONG>(liStamp >> 32);
    return p;
}

VOID vWaitForEngineIdle(HWCONTEXT* pHw) {
    vPollChip("vWaitForEngineIdle - the engine did not go idle",
              [pHw] { return !(ulReadRegister(pHw, REG_ENGINE_STATUS) & ENGINE_BUSY); });
}

namespace {
RINGMAP ringsOf(PDEV* ppdev) {
    return {ppdev->hDriver, (ppdev->flStatus & STAT_PM4) != 0, {ppdev->pHw->RingBuffer, ppdev->pHwSecondary->RingBuffer},
            &ppdev->flCaps2, DA_CORE | DL_DECISION};
}
}  // namespace

BOOL AllocatePM4Ring(PDEV* ppdev) { return bAllocateRings(ringsOf(ppdev)); }

VOID FreePM4Ring(PDEV* ppdev) { vFreeRings(ringsOf(ppdev)); }

ULONG* PM4_RESERVE(HWCONTEXT* pHw, LONG n) {
    pHw->iReserved = n;
    CDX_ASSERT(n <= pHw->iMaxAlloc, "RING size to allocate exceeds max size");
    CDX_ASSERT(pHw->dPM4Flags & PM4_ACTIVE, "PM4 not enabled!");
    LONG a = lAligned(pHw, n);
    if (pHw->dWriteIndex + static_cast<ULONG>(a) >= pHw->dRingSize || pHw->iFree < a) vPM4WaitForRingSpace(pHw, n);
    pHw->pdwPacketStart = pHw->pdwWrite;
    return pHw->pdwWrite;
}

VOID PM4_COMMIT(HWCONTEXT* pHw, ULONG* p, ULONG ulOwner) {
    PDEV* ppdev = pHw->ppdev;
    if (ppdev->flDebug & 0x1) return;  // discarded: the next reservation writes over the words
    vAdvanceWrite(pHw, p, PM4_REGISTERS);
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pHw->pjRegisters + REG_WRITE_INDEX), pHw->dWriteIndex);
    pHw->dPM4Flags &= ~PM4_IDLE_QUEUED;
    if (ppdev->flCaps & CAPS_SYNCHRONOUS) {
        vWaitForRingDrained(pHw);
        vWaitForEngineIdle(pHw);
        pHw->iFree = static_cast<LONG>(pHw->dRingSize);
    }
    pHw->dRingOwner = ulOwner;
}

VOID PM4_IDLE(HWCONTEXT* pHw) {
    if (!(pHw->dPM4Flags & PM4_ACTIVE)) {
        vWaitForEngineIdle(pHw);
        return;
    }
    if (pHw->dPM4Flags & PM4_IDLE_QUEUED) return;
    vWaitForRingDrained(pHw);
    vWaitForEngineIdle(pHw);
    pHw->iFree = static_cast<LONG>(pHw->dRingSize);
    ULONG* p = PM4_RESERVE(pHw, 6);
    for (ULONG w : gaulPM4IdleWords) *p++ = w;
    // Queued only: the idle words reach the chip with the next commit.
    vAdvanceWrite(pHw, p, PM4_ACTIVE);
    pHw->dPM4Flags |= PM4_IDLE_QUEUED;
}

VOID vPM4WaitForRingSpace(HWCONTEXT* pHw, LONG n) {
    PDEV* ppdev = pHw->ppdev;
    LONG a = lAligned(pHw, n);
    if (pHw->dWriteIndex + static_cast<ULONG>(a) >= pHw->dRingSize) {
        // Wrap once the chip has come round itself and passed the skipped start of the ring.
        ULONG r = ulReadIndex(pHw);
        vPollChip("vPM4WaitForRingSpace - the chip did not wrap", [pHw, &r] {
            if (r <= pHw->dWriteIndex && r > pHw->dRingSkip) return true;
            r = pHw->dReadIndex = ulReadRegister(pHw, REG_READ_INDEX);
            return false;
        });
        ULONGLONG t;
        vQSNextTimeStamp(&ppdev->liTimeStamp);
        t = ppdev->liTimeStamp;
        pHw->liRetireStampSent = t;
        ULONG* p = pulRetirePacket(pHw->pdwWrite, t);
        ULONG c = pHw->dRingSize - pHw->dWriteIndex - PM4_MARGIN;
        *p = 0xC0001000 | (c << 16);
        pHw->dWriteIndex = 0;
        vWriteRegister(pHw, REG_WRITE_INDEX, 0);
        pHw->pdwWrite = pHw->pdwRingBase;
        pHw->iFree = 0;
        vQSNextTimeStamp(&ppdev->liTimeStamp);
        if (pHw->dRingSkip > 0) {
            *pHw->pdwRingBase = pHw->dRingSkip == 1 ? PM4_TYPE2 : PM4_NOP(pHw->dRingSkip);
            pHw->dWriteIndex += pHw->dRingSkip;
            pHw->pdwWrite = pHw->pdwRingBase + pHw->dWriteIndex;
            vWriteRegister(pHw, REG_WRITE_INDEX, pHw->dWriteIndex);
        }
    }
    vPollChip("vPM4WaitForRingSpace - no room in the ring", [pHw, a] {
        ULONG r = ulReadIndex(pHw);
        pHw->iFree = r > pHw->dWriteIndex ? static_cast<LONG>(r - pHw->dWriteIndex - 1)
                                          : static_cast<LONG>(pHw->dRingSize - pHw->dWriteIndex + r - 1);
        if (pHw->iFree >= a) return true;
        pHw->dReadIndex = ulReadRegister(pHw, REG_READ_INDEX);
        return false;
    });
}
