// cordix's side of the video ports: its register window, its capture start register and the record
// kept behind the DirectDraw device.
#include "cordix/ddraw/datatype.h"
#include "cordix/ddraw/ddraw.h"
#include "cordix/ddraw/vport.h"

namespace {

ULONG ulRead(PVOID pv, ULONG ul) { return ulReadRegister(static_cast<PDEV*>(pv)->pHw, ul); }
VOID vWrite(PVOID pv, ULONG ul, ULONG v) { vWriteRegister(static_cast<PDEV*>(pv)->pHw, ul, v); }

VOID vEnableCapture(PVOID pv) {
    HWCONTEXT* pHw = static_cast<PDEV*>(pv)->pHw;
    vWriteRegister(pHw, 0x120, 0);
    vWriteRegister(pHw, 0x190, ulReadRegister(pHw, 0x190) | 1);
    vWriteRegister(pHw, 0x910, 1);
}

VOID vDisableCapture(PVOID pv) { vWriteRegister(static_cast<PDEV*>(pv)->pHw, 0x910, 4); }

const VPDEVICEOPS kOps = {ulRead, vWrite, vEnableCapture, vDisableCapture, vFillFourCCPixelFormat};

}  // namespace

VPORTDEVICE* pvpOf(PDEV* ppdev) { return ppdev->pDirectDraw ? ppdev->pDirectDraw->pVideoPorts : nullptr; }

VPORTDEVICE* pvpOfDevice(DHPDEV dhpdev) { return pvpOf(reinterpret_cast<PDEV*>(dhpdev)); }

BOOL bInitVideoPorts(PDEV* ppdev) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    if (!pdd) return FALSE;
    VPORTDEVICE vp{};
    if (!bVPInitializeDevice(&vp, ppdev, reinterpret_cast<DHPDEV>(ppdev), &kOps, ulReadRegister(ppdev->pHw, 0x148) << 16)) return FALSE;
    if (!pdd->pVideoPorts)
        pdd->pVideoPorts = static_cast<VPORTDEVICE*>(DbgEngAllocMem(0x2, FL_ZERO_MEMORY, sizeof(VPORTDEVICE), ALLOC_TAG));
    VPORTDEVICE* pvp = pdd->pVideoPorts;
    if (!pvp) return FALSE;
    *pvp = vp;
    // The channels point back at the record they live in.
    for (VCHANNEL& ch : pvp->aChannel) ch.pDevice = pvp;
    return TRUE;
}
