// Surface datatype codes of DirectDraw surfaces, from a pixel format, and what each code means to the
// engines; and the cache handle behind a surface.
#include <initializer_list>

#include "gastrel/ddraw/ddraw.h"

ULONG ulDatatypeFromPixelFormat(const DDPIXELFORMAT* pddpf) {
    return (pddpf->dwFlags & DDPF_FOURCC) ? ulVideoFourCCDatatype(pddpf->dwFourCC) : ulRgbBumpOrZDatatype(pddpf);
}

ULONG ulDatatypeToOverlayFormat(ULONG ul) {
    switch (ul) {
    case 3: return 0x300;
    case 4: return 0x400;
    case 6: return 0x600;
    case 11: return 0xB00;
    case 12: return 0xC00;
    case 16: return 0x900;
    case 17: return 0xA00;
    default: return DT_NONE;
    }
}

ULONG ulZBufferFormat(ULONG ul) { return ul == 18 ? 4 : ul == 20 || ul == 21 ? 6 : DT_NONE; }

CH* pchOfSurface(PDEV* ppdev, DD_SURFACE_LOCAL* lcl) {
    if (!ppdev || !lcl || !lcl->lpGbl) return nullptr;
    auto* pchWord = reinterpret_cast<CH*>(lcl->lpGbl->dwReserved1);
    if (!pchWord) return nullptr;
    // Only a block of the device's own heaps is read: the word may hold anything.
    for (CHHEAP* pHeap : {&ppdev->LocalHeap, &ppdev->NonLocalHeap}) {
        CH* pHead = pHeap->pchAddrList;
        if (!pHead) continue;
        for (CH* pch = pHead->pchNextAddr; pch != pHead; pch = pch->pchNextAddr)
            if (pch == pchWord) return bValidCH(pch) && !(pch->flCH & CH_FREE) ? pch : nullptr;
    }
    return nullptr;
}

CH* pchOrPrimary(PDEV* ppdev, DD_SURFACE_LOCAL* lcl) {
    CH* pch = pchOfSurface(ppdev, lcl);
    return pch ? pch : (bValidCH(pchPrimary(ppdev)) ? pchPrimary(ppdev) : nullptr);
}
