// Windows tracked for queue-server clients: the visible rectangles of a window's client area, kept up
// to date by the engine's window object, over which a client's lists are replayed.
#pragma once

#include "cordix/ring/qs.h"

#define QS_WINDOW_RECTS 50

typedef struct _QSWINDOW {
    WNDOBJ* pwo;
    HWND hwnd;
    QSCLIENT* pClients;
    PDEV* ppdev;
    struct _QSWINDOW* pNext;
    // The count and the rectangles as the engine's enumeration writes them.
    ULONG cRects;
    RECTL arcl[QS_WINDOW_RECTS];
} QSWINDOW, *PQSWINDOW;
static_assert(offsetof(QSWINDOW, arcl) - offsetof(QSWINDOW, cRects) == 4);
static_assert(sizeof(QSWINDOW) - offsetof(QSWINDOW, cRects) == 804);

// The device's list head: only its next link is used (the head has no window and no clients).
inline QSWINDOW** ppqswHead(PDEV* ppdev) { return reinterpret_cast<QSWINDOW**>(&ppdev->aulWindowHead[4]); }

// WNDOBJ_SETUP's flags: the client region, with surface deltas.
#define QS_WNDOBJ_FLAGS (WO_RGN_CLIENT | WO_RGN_SURFACE_DELTA)

BOOL bCreateQSWindow(PDEV* ppdev, WNDOBJ* pwo, HWND hwnd);
QSWINDOW* pFindQSWindow(PDEV* ppdev, HWND hwnd);
VOID vDestroyQSWindow(PDEV* ppdev, QSWINDOW* pWindow);
VOID CALLBACK vQSWndObjCallback(WNDOBJ* pwo, FLONG fl);
VOID vCallback_QSWndChangeProc(WNDOBJ* pwo, QSWINDOW* pWindow);
// A client taken down leaves the window it was attached to.
VOID vQSWindowForgetClient(QSCLIENT* pClient);
// The tracked windows move with a device reset; a device going away stops tracking all of them.
VOID vMoveQSWindows(PDEV* ppdevOld, PDEV* ppdevNew);
VOID vDestroyQSWindows(PDEV* ppdev);
