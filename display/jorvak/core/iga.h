// The miniport's record of each display pipe (IGA1, IGA2), as the driver keeps it in the device
// record: panning, the viewport and its origin, the display start and the pipe's select byte.
#pragma once

#include <cstring>

#include "jorvak/core/pdev.h"

constexpr ULONG IGA_ACTIVE = 0x00, IGA_PANNING = 0x01, IGA_DEVICES = 0x08, IGA_VIEW_CX = 0x14, IGA_VIEW_CY = 0x18,
                IGA_ORIGIN_X = 0x1C, IGA_ORIGIN_Y = 0x20, IGA_START = 0x24, IGA_SELECT = 0x28;
// Where each pipe starts showing the desktop (streams registers 0xB1 and 0xAC).
constexpr ULONG REG_IGA1_START = 0x81C4, REG_IGA2_START = 0x81B0;

inline BYTE* pjIga(PDEV* ppdev, ULONG iPipe) { return iPipe ? ppdev->ajIga2 : ppdev->ajIga1; }
inline LONG lIga(PDEV* ppdev, ULONG iPipe, ULONG off) {
    LONG l;
    std::memcpy(&l, pjIga(ppdev, iPipe) + off, 4);
    return l;
}
inline VOID vSetIga(PDEV* ppdev, ULONG iPipe, ULONG off, LONG l) { std::memcpy(pjIga(ppdev, iPipe) + off, &l, 4); }
inline BOOL bPipePans(PDEV* ppdev, ULONG iPipe) { return pjIga(ppdev, iPipe)[IGA_PANNING] != 0; }
