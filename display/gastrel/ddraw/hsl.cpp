// The HSL services: memory, the Direct3D record, video memory, registry values, escapes and surface
// facts for the Direct3D library. The command-ring services are with the command buffers.
#include "gastrel/ddraw/hsl.h"

#include <cstring>

#include "gastrel/core/entries.h"
#include "gastrel/ddraw/overlay.h"
#include "sharedcore/miniport.h"

namespace {

constexpr ULONG kGetRegistry = 0x232180;

}  // namespace

PVOID pDdHslQueryD3DDevice(PDEV* ppdev) {
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "pDdHslQueryD3DDevice - Null pDevInfo pointer");
        return nullptr;
    }
    return ppdev->pD3DDevice;
}

PVOID pDdHslVideoMemoryAlloc(PDEV* ppdev, ULONG, ULONG cj, HSLVIDMEM* pResult, BOOL bNonLocal) {
    CH* pch;
    if (!bNonLocal) {
        pch = AllocCH(&ppdev->LocalHeap, 0x1010410, 0, 0, cj, cj);
    } else {
        pch = AllocCH(&ppdev->NonLocalHeap, 0x10510, 0, 0, cj, cj);
        if (pch && !bDdMapToProcess(ppdev, pch)) {
            FreeCH(pch);
            pch = nullptr;
        }
    }
    pResult->pch = pch;
    pResult->ulLinear = 0;
    if (!bValidCH(pch)) return nullptr;
    vDebugPrint(DL_DECISION, "Allocated CH = %p", static_cast<void*>(pch));
    vDebugPrint(DL_DECISION, "Allocated VideoMemory = %lx", pch->ulAddress);
    pResult->ulLinear = pch->ulAddress;
    return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->ulAddress));
}

BOOL bDdHslVideoMemoryFree(PDEV* ppdev, ULONG, HSLVIDMEM* pResult, ULONG) {
    CH* pch = pResult->pch;
    if (!bValidCH(pch)) return TRUE;
    if ((pch->flCH & CH_NONLOCAL) && !bUnmapCHFromUserProcess(ppdev, pch))
        vDebugPrint(DL_FAIL, "DdDestroySurface: NONLOCAL Unmap memory Failed");
    FreeCH(pch);
    return TRUE;
}

BOOL bDdHslQueryRegistryValue(PDEV* ppdev, const WCHAR* pwszName, ULONG ulType, PVOID pvOut) {
    if (!ppdev || (ppdev->flDisable & DIS_D3D)) return FALSE;
    BYTE ajAnswer[HSL_REG_BYTES + 1] = {};
    ULONG aulBlock[3] = {ulAddress(pwszName), ulAddress(ajAnswer), HSL_REG_BYTES};
    if (!bMiniportRequest(ppdev->hDriver, kGetRegistry, aulBlock, sizeof aulBlock, aulBlock, sizeof aulBlock)) return FALSE;
    switch (ulType) {
    case HSL_REG_BOOLEAN: *static_cast<ULONG*>(pvOut) = ajAnswer[0] != '0'; return TRUE;
    case HSL_REG_RAW: std::memcpy(pvOut, ajAnswer, HSL_REG_BYTES); return TRUE;
    case HSL_REG_DECIMAL: {
        // The answer is wide text: digits only, anything else ends the number.
        ULONG ul = 0;
        for (ULONG i = 0; i + 1 < HSL_REG_BYTES && ajAnswer[i] >= '0' && ajAnswer[i] <= '9' && !ajAnswer[i + 1]; i += 2)
            ul = ul * 10 + (ajAnswer[i] - '0');
        *static_cast<ULONG*>(pvOut) = ul;
        return TRUE;
    }
    default: return FALSE;  // string values are not read here
    }
}

ULONG ulDdHslEscape(PDEV* ppdev, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    SURFOBJ so;
    std::memset(&so, 0, sizeof so);
    so.dhpdev = reinterpret_cast<DHPDEV>(ppdev);
    return static_cast<ULONG>(DrvEscape(&so, iEsc, cjIn, pvIn, cjOut, pvOut));
}

BOOL bDdHslOverlayFlipPending(DD_SURFACE_LOCAL* lcl) {
    if (!lcl || !lcl->lpGbl) return FALSE;
    auto* pchWord = reinterpret_cast<CH*>(lcl->lpGbl->dwReserved1);
    PDEV* ppdev = bValidCH(pchWord) && pchWord->pHeap ? pchWord->pHeap->ppdev : nullptr;
    // The word is taken for a block only once that device knows it as one of its own.
    CH* pch = pchOfSurface(ppdev, lcl);
    return pch && pch == ppdev->pchOverlay && bOVAtomicUpdatePending(ppdev);
}

PVOID pDdHslQuerySurfaceField(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, ULONG iField) { return uD3DSurfField(ppdev, lcl, iField); }

PVOID pDdHslQueryRecordField(PDEV*, PVOID pSurfData, ULONG iField) { return uD3DSurfFieldOf(pSurfData, iField); }
