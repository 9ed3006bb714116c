// gastrel's video port: the family's capture channels run on the primary context's registers, with
// capture started and stopped through the clock registers.
#include "gastrel/ddraw/ddraw.h"
#include "gastrel/ring/pm4.h"

namespace {

constexpr ULONG kClockIndex = 0x08, kClockData = 0x0C, kCaptureClock = 18;

PDEV* ppdevOfDevice(PVOID pv) { return static_cast<PDEV*>(pv); }
ULONG ulRead(PVOID pv, ULONG ul) { return ulReadRegister(ppdevOfDevice(pv)->pHw, ul); }
VOID vWrite(PVOID pv, ULONG ul, ULONG v) { vWriteRegister(ppdevOfDevice(pv)->pHw, ul, v); }
VOID vEnable(PVOID pv) { vVPEnableCapture(&ppdevOfDevice(pv)->vpInfo); }
VOID vDisable(PVOID pv) { vVPDisableCapture(&ppdevOfDevice(pv)->vpInfo); }

const VPDEVICEOPS kOps = {ulRead, vWrite, vEnable, vDisable, vFillFourCCPixelFormat};

}  // namespace

VPORTDEVICE* pvpOfDevice(DHPDEV dhpdev) {
    PDEV* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // A record the capability query never filled answers as no video port.
    return ppdev && ppdev->vpInfo.pOps ? &ppdev->vpInfo : nullptr;
}

BOOL bVPInitializeCaps(PDEV* ppdev) {
    ppdev->vpInfo = {};
    return bVPInitializeDevice(&ppdev->vpInfo, ppdev, reinterpret_cast<DHPDEV>(ppdev), &kOps, 0);
}

VOID vWriteClockReg(VPINFO* pvp, ULONG ulIndex, ULONG ulValue) {
    if (ulIndex >= 20) return;
    HWCONTEXT* pHw = ppdevOfDevice(pvp->pvDevice)->pHw;
    vWriteRegister(pHw, kClockIndex, (ulIndex & 31) | 0x80);
    vWriteRegister(pHw, kClockData, ulValue & 0xFF);
}

VOID vVPEnableCapture(VPINFO* pvp) {
    HWCONTEXT* pHw = ppdevOfDevice(pvp->pvDevice)->pHw;
    vWriteRegister(pHw, 0x120, 0);
    vWriteRegister(pHw, 0x190, ulReadRegister(pHw, 0x190) | 1);
    vWriteClockReg(pvp, kCaptureClock, 1);
}

VOID vVPDisableCapture(VPINFO* pvp) { vWriteClockReg(pvp, kCaptureClock, 4); }
