// Surface datatype codes of DirectDraw surfaces, from a pixel format, and what each code means to the
// engines; and the cache handle behind a surface.
#include <initializer_list>

#include "gastrel/ddraw/ddraw.h"

ULONG ulDatatypeFromPixelFormat(const DDPIXELFORMAT* pddpf) {
    const DWORD fl = pddpf->dwFlags;
    if (fl & DDPF_FOURCC) {
        switch (pddpf->dwFourCC) {
        case fcc('Y', 'U', 'Y', '2'): return 11;
        case fcc('U', 'Y', 'V', 'Y'): return 12;
        case fcc('Y', 'V', 'U', '9'):
        case fcc('I', 'F', '0', '9'): return 16;
        case fcc('Y', 'V', '1', '2'):
        case fcc('I', 'M', 'C', '4'):
        case fcc('M', '2', 'R', '4'):
        case fcc('M', '2', 'A', 'M'): return 17;
        case fcc('V', 'B', 'I', 'D'): return 7;
        default: return DT_NONE;
        }
    }
    return ulRgbBumpOrZDatatype(pddpf);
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
