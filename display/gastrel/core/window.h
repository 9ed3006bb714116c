// The windows tracked for the escapes' window setup: a record per window object, newest first
// behind the device's dummy head.
#pragma once

#include "gastrel/core/pdev.h"

#define WNDRECORD_SIZE 824
#define WND_RECTS 50

typedef struct _WNDRECORD {
    WNDHEAD head;
    // The visible rectangles of the client area, in screen coordinates, as the engine's
    // enumeration writes them: a count, then the rectangles.
    ULONG cRects;
    RECTL arcl[WND_RECTS];
} WNDRECORD;
static_assert(sizeof(WNDRECORD) == WNDRECORD_SIZE && offsetof(WNDRECORD, arcl) == offsetof(WNDRECORD, cRects) + 4);

BOOL bAddWndRecord(PDEV* ppdev, WNDOBJ* pwo, HWND hwnd);
VOID vRemoveWndRecord(PDEV* ppdev, WNDRECORD* pRecord);
// The first record from the dummy head on with the handle: a search for 0 finds the dummy head.
WNDHEAD* pFindWndRecord(PDEV* ppdev, HWND hwnd);
VOID CALLBACK vCallback_WndObj(WNDOBJ* pwo, FLONG fl);
// The record's rectangles rebuilt from the window object's client region.
VOID vCallback_QSWndChangeProc(WNDOBJ* pwo, WNDRECORD* pRecord);
// Every record of a device going away, its window objects told nothing more.
VOID vRemoveWndRecords(PDEV* ppdev);
