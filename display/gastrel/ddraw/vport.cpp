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

ULONG ulVPSurfaceBufferIndex(PDEV* ppdev, const DD_SURFACE_GLOBAL* gbl) {
    VPORTDEVICE* pvp = ppdev ? pvpOfDevice(reinterpret_cast<DHPDEV>(ppdev)) : nullptr;
    if (!pvp || !gbl) return VP_NO_BUFFER;
    const VCHANNEL& ch = pvp->aChannel[0];
    for (ULONG i = 0; i < ch.cVideo && i < VP_MAX_SURFACES; ++i)
        if (ch.apVideo[i] && ch.apVideo[i]->lpGbl == gbl) return static_cast<ULONG>(ch.alPrivate[i]);
    return VP_NO_BUFFER;
}

BOOL bVPGetCaptureMode(PDEV* ppdev, ULONG* pulMode) {
    if (!ppdev || !pulMode) return -1;
    // The engine's mode: a start with DDVP_INTERLEAVE writes both fields, a line apart, into each surface.
    *pulMode = (ppdev->vpInfo.aChannel[0].flStatus & VCS_INTERLEAVED) != 0;
    return TRUE;
}
