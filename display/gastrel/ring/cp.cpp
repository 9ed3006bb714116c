// The command processor: ring buffers from the miniport, the switch between ring and register mode,
// the microcode load, the drawing-engine reset and DrvSynchronize.
#include "gastrel/core/entries.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/miniport.h"

namespace {

// Dwords of the no-operation packet that leaving ring mode submits: the largest reservation the driver
// makes while the ring is small.
constexpr LONG kOffNopWords = 1024;

// A request that carries the controller's register base, and perhaps the address of a write-back word.
BOOL bControllerRequest(HWCONTEXT* pHw, DWORD code, const volatile void* pvWriteBack = nullptr) {
    ULONG aul[2] = {ulAddress(pHw->pjMMIO), ulAddress(pvWriteBack)};
    return bMiniportRequest(pHw->ppdev->hDriver, code, aul, pvWriteBack ? 8 : 4, nullptr, 0);
}

VOID vAssertPM4Off(HWCONTEXT* pHw);

// Restarts the ring from its beginning: reset, microcode, bus-master mode, write-backs, then
// HW_PM4 and the fillers. Refusals by the miniport are logged and do not stop the switch.
VOID vAssertPM4On(HWCONTEXT* pHw) {
    PDEV* ppdev = pHw->ppdev;
    // A switch between direct and indirect bus-master mode finds the processor still fetching, its read
    // pointer wherever the ring stood: the engine reset does not bring it back to the ring's start, and
    // the write pointer set to the fillers below would make it run on through the stale rest of the
    // ring. It leaves ring mode first, which stops it and puts both pointers at the start.
    if (pHw->flHw & HW_PM4) vAssertPM4Off(pHw);
    vResetAndInitializeGUI(pHw);
    // With lFree at 0 a reservation goes through vPM4WaitForRingSpace, which works the room out
    // from the read pointer, until vDrain sets the field.
    pHw->lFree = 0;
    pHw->ulReadPtr = ulReadRegister(pHw, REG_READ_PTR);
    if (pHw->ulReadPtr != 0) vDebugPrint(DL_FAIL, "RPTR is not at the start of the ring!");
    pHw->ulWriteIndex = pHw->ulReadPtr;
    vWriteRegister(pHw, REG_WRITE_PTR, pHw->ulWriteIndex);
    pHw->pulWrite = pHw->pulRing + pHw->ulWriteIndex;

    if (!(pHw->flHw & HW_PM4)) {
        PM4LoadMicroCode(pHw);
        vQSNextTimeStamp(&ppdev->liLastTimeStamp);
        pHw->liLastSentConsumed = pHw->liLastSentRetired = ppdev->liLastTimeStamp;
        pHw->liLastReadConsumed = pHw->liLastReadRetired = ppdev->liLastTimeStamp;
        vWriteRegister(pHw, REG_STAMP_HIGH, static_cast<ULONG>(ppdev->liLastTimeStamp >> 32));
        vWriteRegister(pHw, REG_STAMP_LOW, static_cast<ULONG>(ppdev->liLastTimeStamp));
    }

    if (ppdev->flQS & 0x8) {
        if (!bControllerRequest(pHw, IOCTL_KEL_INDIRECT_BM_MODE))
            vDebugPrint(DL_DECISION, "vAssertPM4 - failed to program PM4 Indirect BM mode");
    } else if (!bControllerRequest(pHw, IOCTL_KEL_BM_MODE)) {
        vDebugPrint(DL_DECISION, "vAssertPM4 - failed to program PM4 BM mode");
    }

    if (!(ppdev->flDisable & DIS_TS_WRITEBACK)) {
        if (!(ppdev->flStatus & STAT_NONPAGED_CONTEXTS)) vDebugPrint(DL_FAIL, "RPTR writeback enabled on pageable ASICBLOCKS!");
        // The miniport is given the address of a field in the context itself, so the context must
        // stay resident and in place while the flag is set; a refusal takes the flag back.
        pHw->flHw |= HW_TS_WRITEBACK;
        if (!bControllerRequest(pHw, IOCTL_KEL_TIMESTAMP_WRITEBACK_ON, &pHw->liLastReadConsumed)) {
            vDebugPrint(DL_DECISION, "bEnablePM4 - failed to program location of TIME STAMPS");
            pHw->flHw &= ~HW_TS_WRITEBACK;
        }
    }
    if (!(ppdev->flDisable & DIS_RPTR_WRITEBACK)) {
        if (!(ppdev->flStatus & STAT_NONPAGED_CONTEXTS)) vDebugPrint(DL_FAIL, "RPTR writeback enabled on pageable ASICBLOCKS!");
        // With this flag vReadPtr and vDrain take ulReadPtr from memory and no longer read the
        // register, so it must not outlive a refused request.
        pHw->flHw |= HW_RPTR_WRITEBACK;
        if (!bControllerRequest(pHw, IOCTL_KEL_RPTR_WRITEBACK_ON, &pHw->ulReadPtr)) {
            vDebugPrint(DL_DECISION, "bEnablePM4 - failed to program location of RPTR");
            pHw->flHw &= ~HW_RPTR_WRITEBACK;
        }
    }

    // Must come before the synchronise and the reservation below: without HW_PM4 vPM4Synchronize
    // only waits for the engine, and pulPM4Reserve logs an error.
    pHw->flHw |= HW_PM4;
    // The dwords below PM4_RING_START get type 2 fillers before the write pointer moves past them,
    // since the processor may fetch them as soon as the register is written.
    for (ULONG i = pHw->ulWriteIndex; i < PM4_RING_START; ++i) pHw->pulRing[i] = PM4_TYPE2;
    pHw->ulWriteIndex = PM4_RING_START;
    pHw->pulWrite = pHw->pulRing + PM4_RING_START;
    vWriteRegister(pHw, REG_WRITE_PTR, PM4_RING_START);
    vPM4Synchronize(pHw);

    if (ppdev->iBitmapFormat == BMF_24BPP) {
        ULONG* p = pulPM4Reserve(pHw, 2);
        *p++ = 0xC0001F00;
        *p++ = 1;
        vPM4Submit(pHw, p);
    }
}

// Drains the ring, stops both write-backs, resets the engine and asks for PIO mode. The
// write-backs end only after the drain, which may be watching ulReadPtr in memory.
VOID vAssertPM4Off(HWCONTEXT* pHw) {
    if (pHw->flHw & HW_PM4) {
        if (pHw->ulWriteIndex < static_cast<ULONG>(kOffNopWords)) {
            if (pHw->ulRingSize <= 2048) vDebugPrint(DL_FAIL, "Ring buffer is too small, deadly failure!");
            // Only the header is written; the rest of the reservation is the packet's body,
            // whatever the ring held. The count field of 0xC3FE1000 is 0x3FE, 1022, and the body
            // is one longer: 1023 dwords plus the header make 1024.
            ULONG* p = pulPM4Reserve(pHw, kOffNopWords);
            *p = 0xC3FE1000;
            vPM4Submit(pHw, p + kOffNopWords);
        }
        vPM4Synchronize(pHw);
    } else {
        vPM4Synchronize(pHw);  // register mode: waits for the engine alone
    }
    if (!bControllerRequest(pHw, IOCTL_KEL_RPTR_WRITEBACK_OFF)) vDebugPrint(DL_DECISION, "vAssertPM4 - failed to disable RPTR writeback");
    // Cleared even when the request failed, so later waits read the register instead of a word
    // that may no longer change.
    pHw->flHw &= ~HW_RPTR_WRITEBACK;
    if (!bControllerRequest(pHw, IOCTL_KEL_TIMESTAMP_WRITEBACK_OFF))
        vDebugPrint(DL_DECISION, "vAssertPM4 - failed to disable TIME STAMP writeback");
    pHw->flHw &= ~HW_TS_WRITEBACK;
    vResetAndInitializeGUI(pHw);
    if (!bControllerRequest(pHw, IOCTL_KEL_PIO_MODE)) vDebugPrint(DL_DECISION, "vAssertPM4 - failed to program PIO mode");
    if (pHw->flHw & HW_PM4) vDebugPrint(DL_FAIL, "vAssertPM4 - PM4 not disabled!");
}

}  // namespace

namespace {
RINGMAP ringsOf(PDEV* ppdev) {
    HWCONTEXT* pHw2 = ppdev->pHwSecondary;
    return {ppdev->hDriver, (ppdev->flStatus & STAT_DMA) != 0, {ppdev->pHw->RingBuffer, pHw2 ? pHw2->RingBuffer : nullptr},
            &ppdev->flDisable2, DL_DECISION};
}
}  // namespace

BOOL AllocatePM4Ring(PDEV* ppdev) { return bAllocateRings(ringsOf(ppdev)); }

VOID FreePM4Ring(PDEV* ppdev) { vFreeRings(ringsOf(ppdev)); }

BOOL bEnablePM4(HWCONTEXT* pHw) {
    if (!(pHw->ppdev->flStatus & STAT_DMA)) return TRUE;
    pHw->pulRing = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pHw->RingBuffer[1]));
    pHw->ulRingSize = pHw->RingBuffer[0] / 4;
    if (pHw->ulRingSize < 8192) vDebugPrint(DL_FAIL, "PM4 ring buffer less than 8K entries");
    // A reservation may take a quarter of the ring less 65 dwords, at most 0x3FFF: a ring of 8192
    // gives 2048 - 65 = 1983.
    LONG lMax = static_cast<LONG>(pHw->ulRingSize / 4) - 65;
    pHw->lMaxAlloc = lMax > 0x3FFF ? 0x3FFF : lMax;
    pHw->ulWrapPad = 0;
    ULONG ulAlign = pHw->RingBuffer[3];
    if (ulAlign > 64) {
        vDebugPrint(DL_FAIL, "bEnablePM4 - bogus alignment value!");
        return FALSE;
    }
    // The mask arithmetic in ulNeed and pulClose works for powers of two only: 48 & 47 is 32 and
    // is refused, 16 & 15 is 0 and gives the mask 15.
    if (ulAlign & (ulAlign - 1)) {
        vDebugPrint(DL_FAIL, "bEnablePM4 - bogus non power of 2 alignment value!");
        return FALSE;
    }
    pHw->ulAlignMask = ulAlign ? ulAlign - 1 : 0;
    // A ring that cannot hold the largest reservation behind its fillers would be written past its end.
    if (!bPM4RingHolds(pHw, kOffNopWords > pHw->lMaxAlloc ? kOffNopWords : pHw->lMaxAlloc)) {
        vDebugPrint(DL_FAIL, "Ring buffer is too small, deadly failure!");
        return FALSE;
    }
    vAssertPM4(pHw, TRUE);
    return TRUE;
}

VOID vAssertPM4(HWCONTEXT* pHw, BOOL bEnable) {
    if (!(pHw->ppdev->flStatus & STAT_DMA)) return;
    if (bEnable)
        vAssertPM4On(pHw);
    else
        vAssertPM4Off(pHw);
}

VOID vDisablePM4(HWCONTEXT* pHw) {
    if (!(pHw->ppdev->flStatus & STAT_DMA)) return;
    // In register mode there is no ring to leave, and vAssertPM4Off would still reset the engine,
    // so the call is skipped.
    if (pHw->flHw & HW_PM4) vAssertPM4(pHw, FALSE);
}

VOID PM4LoadMicroCode(HWCONTEXT* pHw) {
    if (pHw->flHw & HW_PM4) vDebugPrint(DL_FAIL, "PM4LoadMicroCode - PM4 cannot be active when loading microcode");
    vPM4Synchronize(pHw);
    // The address is written once; the whole table then goes through the same two registers, so
    // the load relies on the chip stepping the address itself.
    vWriteRegister(pHw, REG_MICROCODE_ADDR, 0);
    for (const auto& entry : gaulPM4MicroCode) {
        vWriteRegister(pHw, REG_MICROCODE_HIGH, entry[1]);
        vWriteRegister(pHw, REG_MICROCODE_LOW, entry[0]);
    }
}

VOID vResetAndInitializeGUI(HWCONTEXT* pHw) {
    if (!pHw) {
        vDebugPrint(DL_FAIL, "vResetAndInitializeGUI - Hardware not initialized yet");
        return;
    }
    PDEV* ppdev = pHw->ppdev;
    vPM4Synchronize(pHw);
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_RESET_GUI, nullptr, 0, nullptr, 0))
        vDebugPrint(DL_FAIL, "vResetAndInitializeGUI - Failed to Reset GUI");
    // Dropped even when the reset was refused. The next synchronise then waits for idle only and
    // queues nothing, and a caller who wants the ring must enter ring mode again.
    pHw->flHw &= ~HW_PM4;
    vPM4Synchronize(pHw);

    vWriteRegister(pHw, 0x16C0, ulReadRegister(pHw, 0x16C0) | 0x100);
    vWriteRegister(pHw, 0x16C4, ulReadRegister(pHw, 0x16C4) & ~0x20000000u);

    ULONG ul140 = ulReadRegister(pHw, 0x140), ul148 = ulReadRegister(pHw, 0x148);
    // The decision is sticky, as this function does not clear the bit. For register 0x148 a low
    // nibble of 2 counts only with one of bits 4 to 6: 0x12 sets it, 0x02 does not.
    if (ppdev->cjPelSize == 3 || (ppdev->flAsicCaps & ASIC_RESET_ALT) || (ul140 & 3) > 1 || (ul148 & 0xF) > 2 ||
        ((ul148 & 0xF) == 2 && (ul148 & 0x70)))
        ppdev->flDisable2 |= DIS2_ENGINE_RESET;
    if (ppdev->flDisable2 & DIS2_ENGINE_RESET) {
        vWriteRegister(pHw, 0x16A0, ulReadRegister(pHw, 0x16A0) | 0x2);
    } else {
        vWriteRegister(pHw, 0x16A0, ulReadRegister(pHw, 0x16A0) & ~0x2u);
        ULONG ul = ulReadRegister(pHw, 0x148) | 0x300000;
        if (pHw->cjVideoMemory == 0x2000000) ul |= 0x80;
        vWriteRegister(pHw, 0x148, ul);
        vWriteRegister(pHw, 0x144, ulReadRegister(pHw, 0x144) & 0xFFFF3FFF);
    }

    CH* pch = ppdev->pdsurfScreen ? ppdev->pdsurfScreen->pch : nullptr;
    if (bValidCH(pch)) {
        vWriteRegister(pHw, 0x16E0, pch->ulAddress - ulAddress(pHw->pjVideoMemory));
        // The pitch unit is 8 pels, or 8 bytes at 3 bytes a pel: 1024 pels give 128, a 24 bpp
        // pitch of 3072 bytes gives 384.
        ULONG ulPitch = pch->cjPel == 3 ? static_cast<ULONG>(pch->lPitch) : pch->lPitchPels;
        vWriteRegister(pHw, 0x16E4, ulPitch / 8 | ((pch->flCH & CH_TILED) ? 0x10000 : 0));
    }
    vWriteRegister(pHw, 0x16E8, 0x1FFF1FFF);

    ULONG ul228 = ulReadRegister(pHw, 0x228);
    if (ppdev->flMiniportCaps2 & MPCAPS2_FLIP_AT_ONCE) {
        vWriteRegister(pHw, 0x228, ul228 | 0x10000);
        ppdev->flStatus |= STAT_FLIP_AT_ONCE;
    } else {
        vWriteRegister(pHw, 0x228, ul228 & ~0x10000u);
        ppdev->flStatus &= ~STAT_FLIP_AT_ONCE;
    }
    vWriteRegister(pHw, 0x218, static_cast<ULONG>(ppdev->rclScreen.bottom) << 16);
    // Puts back the last stamp read, so stamp comparisons do not see the engine fall behind;
    // vAssertPM4On then writes a newer one.
    vWriteRegister(pHw, REG_STAMP_HIGH, static_cast<ULONG>(pHw->liLastReadConsumed >> 32));
    vWriteRegister(pHw, REG_STAMP_LOW, static_cast<ULONG>(pHw->liLastReadConsumed));
}

VOID APIENTRY DrvSynchronize(DHPDEV dhpdev, RECTL*) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvSynchronize - ENTRY");
    // The rectangle is ignored: the whole primary context is waited for, and the secondary one is
    // not.
    vPM4Synchronize(reinterpret_cast<PDEV*>(dhpdev)->pHw);
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvSynchronize - EXIT");
}
