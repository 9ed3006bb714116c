// The command processor's start-up: ring geometry, microcode, time stamps, bus-master mode and
// write-back, and the switch back to programmed I/O.
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/core/modules.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qs.h"

#define REG_MICROCODE_CNTL 0x7D0
#define REG_MICROCODE_ADDR 0x7D4
#define REG_MICROCODE_DATAH 0x7DC
#define REG_MICROCODE_DATAL 0x7E0

namespace {

// A request whose input is the controller's register window, optionally followed by one address.
BOOL bControllerRequest(HWCONTEXT* pHw, DWORD code, const volatile void* pvSecond = nullptr) {
    ULONG aul[2] = {ulAddress(pHw->pjRegisters), ulAddress(pvSecond)};
    return bMiniportRequest(pHw->ppdev->hDriver, code, aul, pvSecond ? 8 : 4, nullptr, 0);
}

VOID vWriteStamps(HWCONTEXT* pHw, ULONGLONG li) {
    vWriteRegister(pHw, REG_CONSUMED_HIGH, static_cast<ULONG>(li >> 32));
    vWriteRegister(pHw, REG_CONSUMED_LOW, static_cast<ULONG>(li));
    vWriteRegister(pHw, REG_RETIRED_HIGH, static_cast<ULONG>(li >> 32));
    vWriteRegister(pHw, REG_RETIRED_LOW, static_cast<ULONG>(li));
}

}  // namespace

BOOL bEnablePM4(HWCONTEXT* pHw) {
    PDEV* ppdev = pHw->ppdev;
    if (!(ppdev->flStatus & STAT_PM4)) return TRUE;
    pHw->pdwRingBase = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pHw->RingBuffer[1]));
    pHw->dRingSize = pHw->RingBuffer[0] / 4;
    CDX_ASSERT(pHw->dRingSize >= 0x2000, "PM4 ring buffer less than 8K entries");
    LONG lQuarter = static_cast<LONG>(pHw->dRingSize / 4) - 1;
    pHw->iMaxAlloc = lQuarter < 0x3FFF ? lQuarter : 0x3FFF;
    pHw->dRingSkip = bAsicT900(ppdev->ulChipFamily) ? 2 : 0;
    if (pHw->RingBuffer[3] != 0) {
        CDX_ASSERT(FALSE, "bEnablePM4 - bogus alignment value!");
        return FALSE;
    }
    pHw->dAlignMask = 0;
    vAssertPM4(pHw, TRUE);
    return (pHw->dPM4Flags & PM4_ACTIVE) != 0;  // clear when the ring was not started
}

VOID vSetIndirectPacketWords(PDEV* ppdev) {
    ppdev->aulIndirectWords[0] = 0x9BC;
    ppdev->aulIndirectWords[1] = 0x10000000;
    ppdev->aulIndirectWords[2] = 0x736;
}

VOID PM4LoadMicroCode(HWCONTEXT* pHw) {
    CDX_ASSERT(!(pHw->dPM4Flags & PM4_ACTIVE), "PM4LoadMicroCode - PM4 cannot be active when loading microcode");
    PM4_IDLE(pHw);
    vWriteRegister(pHw, REG_MICROCODE_CNTL, 0x401F0000);
    vWriteRegister(pHw, REG_MICROCODE_ADDR, 0);
    for (const auto& entry : gPM4MicroCode.aul) {
        vWriteRegister(pHw, REG_MICROCODE_DATAH, entry[1]);
        vWriteRegister(pHw, REG_MICROCODE_DATAL, entry[0]);
    }
}

VOID vAssertPM4(HWCONTEXT* pHw, BOOL bEnable) {
    PDEV* ppdev = pHw->ppdev;
    if (!(ppdev->flStatus & STAT_PM4)) return;
    if (bEnable) {
        if (!bAsicT900(ppdev->ulChipFamily)) {
            // No microcode for this family: a processor started without it would never fetch.
            CDX_ASSERT(FALSE, "Not a valid asic for PM4 support support?");
            return;
        }
        vResetAndInitializeGUI(pHw);
        pHw->iFree = 0;
        pHw->dReadIndex = ulReadRegister(pHw, REG_READ_INDEX);
        CDX_ASSERT(pHw->dReadIndex == 0, "RPTR is not at the start of the ring!");
        pHw->dWriteIndex = pHw->dReadIndex;
        vWriteRegister(pHw, REG_WRITE_INDEX, pHw->dWriteIndex);
        pHw->pdwWrite = pHw->pdwRingBase + pHw->dWriteIndex;
        if (!(pHw->dPM4Flags & PM4_ACTIVE)) {
            vSetIndirectPacketWords(ppdev);
            PM4LoadMicroCode(pHw);
            vQSNextTimeStamp(&ppdev->liTimeStamp);
            ULONGLONG li = ppdev->liTimeStamp;
            pHw->liRetireStampSent = pHw->liConsumeStampSent = li;
            pHw->liLastReadRetired = pHw->liLastReadConsumed = li;
            vWriteStamps(pHw, li);
        }
        if (ppdev->dQSState & QSSTATE_ENABLED) {
            if (!bControllerRequest(pHw, IOCTL_KEL_INDIRECT_BM_MODE))
                vDebugPrint(DA_CORE | DL_DECISION, "vAssertPM4 - failed to program PM4 Indirect BM mode");
        } else if (!bControllerRequest(pHw, IOCTL_KEL_BM_MODE)) {
            vDebugPrint(DA_CORE | DL_DECISION, "vAssertPM4 - failed to program PM4 BM mode");
        }
        if (!(ppdev->flCaps & CAPS_NO_TS_WRITEBACK)) {
            CDX_ASSERT(ppdev->flStatus & STAT_NONPAGED_CONTEXTS, "RPTR writeback enabled on pageable ASICBLOCKS!");
            pHw->dPM4Flags |= PM4_TS_WRITEBACK;
            if (!bControllerRequest(pHw, IOCTL_KEL_TIMESTAMP_WRITEBACK_ON, &pHw->liLastReadRetired))
                pHw->dPM4Flags &= ~PM4_TS_WRITEBACK;
        }
        if (!(ppdev->flCaps & CAPS_NO_RPTR_WRITEBACK)) {
            CDX_ASSERT(ppdev->flStatus & STAT_NONPAGED_CONTEXTS, "RPTR writeback enabled on pageable ASICBLOCKS!");
            pHw->dPM4Flags |= PM4_RPTR_WRITEBACK;
            CDX_ASSERT((ulAddress(&pHw->dReadIndex) & 3) == 0, "pRPTRWriteback is not aligned properly");
            if (!bControllerRequest(pHw, IOCTL_KEL_RPTR_WRITEBACK_ON, &pHw->dReadIndex))
                pHw->dPM4Flags &= ~PM4_RPTR_WRITEBACK;
        }
        pHw->dPM4Flags |= PM4_ACTIVE;
        vWriteRegister(pHw, REG_WRITE_INDEX, pHw->dWriteIndex);
        PM4_IDLE(pHw);
        return;
    }

    if (pHw->dPM4Flags & PM4_ACTIVE) {
        if (pHw->dWriteIndex < 0x400) {
            // The read index must end at or beyond word 0x400 before the processor is stopped.
            CDX_ASSERT(pHw->dRingSize > 0x800, "Ring buffer is too small, deadly failure!");
            ULONG* p = PM4_RESERVE(pHw, 0x400);
            *p = 0xC3FE1000;
            PM4_COMMIT(pHw, p + 0x400, PM4_OWNER_DISP);
        }
        PM4_IDLE(pHw);
    } else {
        vWaitForEngineIdle(pHw);
    }
    if (!bControllerRequest(pHw, IOCTL_KEL_RPTR_WRITEBACK_OFF))
        vDebugPrint(DA_CORE | DL_DECISION, "vAssertPM4 - failed to disable RPTR writeback");
    pHw->dPM4Flags &= ~PM4_RPTR_WRITEBACK;
    if (!bControllerRequest(pHw, IOCTL_KEL_TIMESTAMP_WRITEBACK_OFF))
        vDebugPrint(DA_CORE | DL_DECISION, "vAssertPM4 - failed to disable TIME STAMP writeback");
    pHw->dPM4Flags &= ~PM4_TS_WRITEBACK;
    vResetAndInitializeGUI(pHw);
    if (!bControllerRequest(pHw, IOCTL_KEL_PIO_MODE))
        vDebugPrint(DA_CORE | DL_DECISION, "vAssertPM4 - failed to program PIO mode");
    CDX_ASSERT(!(pHw->dPM4Flags & PM4_ACTIVE), "vAssertPM4 - PM4 not disabled!");
}

VOID vDisablePM4(HWCONTEXT* pHw) {
    PDEV* ppdev = pHw->ppdev;
    if (!(ppdev->flStatus & STAT_PM4)) return;
    vDisableQS(ppdev);
    if (pHw->dPM4Flags & PM4_ACTIVE) vAssertPM4(pHw, FALSE);
}
