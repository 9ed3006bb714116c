// Window tracking for queue-server clients through the engine's window objects: a record per window
// with its visible rectangles, rebuilt at every change of the client region, and the clients attached
// to it.
#include "cordix/ring/qswindow.h"
#include "sharedcore/wndclip.h"

namespace {

// The window's clients go on unclipped.
VOID vOrphanClients(QSWINDOW* pWindow) {
    for (QSCLIENT* p = pWindow->pClients; p;) {
        QSCLIENT* pNext = p->pNextOnWindow;
        p->pWindow = nullptr;
        p->pNextOnWindow = nullptr;
        p->flags |= QSC_WINDOW_DELETED;
        p = pNext;
    }
    pWindow->pClients = nullptr;
}

VOID vUnlinkClient(QSWINDOW* pWindow, QSCLIENT* pClient) {
    for (QSCLIENT** pp = &pWindow->pClients; *pp; pp = &(*pp)->pNextOnWindow)
        if (*pp == pClient) {
            *pp = pClient->pNextOnWindow;
            break;
        }
    pClient->pNextOnWindow = nullptr;
}

}  // namespace

BOOL bCreateQSWindow(PDEV* ppdev, WNDOBJ* pwo, HWND hwnd) {
    auto* pWindow = static_cast<QSWINDOW*>(DbgEngAllocMem(0x8000, FL_ZERO_MEMORY, sizeof(QSWINDOW), ALLOC_TAG));
    if (!pWindow) return FALSE;
    pWindow->pwo = pwo;
    pWindow->hwnd = hwnd;
    pWindow->ppdev = ppdev;
    pWindow->pNext = *ppqswHead(ppdev);
    *ppqswHead(ppdev) = pWindow;
    WNDOBJ_vSetConsumer(pwo, pWindow);
    return TRUE;
}

QSWINDOW* pFindQSWindow(PDEV* ppdev, HWND hwnd) {
    for (QSWINDOW* p = *ppqswHead(ppdev); p; p = p->pNext)
        if (p->hwnd == hwnd) return p;
    return nullptr;
}

VOID vDestroyQSWindow(PDEV* ppdev, QSWINDOW* pWindow) {
    for (QSWINDOW** pp = ppqswHead(ppdev); *pp; pp = &(*pp)->pNext) {
        if (*pp != pWindow) continue;
        WNDOBJ_vSetConsumer(pWindow->pwo, nullptr);
        *pp = pWindow->pNext;
        DbgEngFree(pWindow);
        return;
    }
}

VOID vCallback_QSWndChangeProc(WNDOBJ* pwo, QSWINDOW* pWindow) {
    BOOL bFit = bRebuildWndRects(pwo, &pWindow->cRects, QS_WINDOW_RECTS);
    CDX_ASSERT(bFit, "vCallback_QSWndChangeProc - cliplist too long!");
}

VOID CALLBACK vQSWndObjCallback(WNDOBJ* pwo, FLONG fl) {
    if (!pwo || !pwo->pvConsumer || (fl & WOC_CHANGED)) return;
    auto* pWindow = static_cast<QSWINDOW*>(pwo->pvConsumer);
    if (fl & WOC_DELETE) {
        vOrphanClients(pWindow);
        vDestroyQSWindow(pWindow->ppdev, pWindow);
    } else if (fl & WOC_RGN_CLIENT) {
        vCallback_QSWndChangeProc(pwo, pWindow);
    }
}

ULONG uQSRegisterHWND(QSHWND* pHwnd) {
    if (!pHwnd || pHwnd->dwSize != sizeof(QSHWND) || !pHwnd->hwnd) return QSERR_BAD_PARAMETERS;
    QSCLIENT* pClient = pqscFromHandle(pHwnd->hclient);
    if (!pClient) return QSERR_BAD_PARAMETERS;
    if (pClient->pWindow || (pClient->flags & QSC_WINDOW) || !(pClient->flags & QSC_PROCESS) || !pClient->ppdev)
        return QSERR_WINDOW;
    QSWINDOW* pWindow = pFindQSWindow(pClient->ppdev, reinterpret_cast<HWND>(static_cast<ULONG_PTR>(pHwnd->hwnd)));
    if (!pWindow) return QSERR_WINDOW;
    pClient->flags = (pClient->flags | QSC_WINDOW) & ~QSC_WINDOW_DELETED;
    pClient->pWindow = pWindow;
    pClient->pNextOnWindow = pWindow->pClients;
    pWindow->pClients = pClient;
    return QS_OK;
}

ULONG uQSUnregisterHWND(QS_HCLIENT hclient) {
    QSCLIENT* pClient = pqscFromHandle(hclient);
    if (!pClient) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSUnregisterHWND - bad client handle");
        return QSERR_BAD_CLIENT;
    }
    if (!(pClient->flags & QSC_WINDOW)) return QSERR_WINDOW;
    if (!(pClient->flags & QSC_WINDOW_DELETED)) vQSWindowForgetClient(pClient);
    pClient->flags &= ~(QSC_WINDOW | QSC_WINDOW_DELETED);
    return QS_OK;
}

VOID vQSWindowForgetClient(QSCLIENT* pClient) {
    if (pClient->pWindow) vUnlinkClient(pClient->pWindow, pClient);
    pClient->pWindow = nullptr;
}

VOID vMoveQSWindows(PDEV* ppdevOld, PDEV* ppdevNew) {
    // Windows the new record tracked already stay behind the moved ones.
    QSWINDOW** ppTail = ppqswHead(ppdevOld);
    while (*ppTail) {
        (*ppTail)->ppdev = ppdevNew;
        ppTail = &(*ppTail)->pNext;
    }
    *ppTail = *ppqswHead(ppdevNew);
    *ppqswHead(ppdevNew) = *ppqswHead(ppdevOld);
    *ppqswHead(ppdevOld) = nullptr;
}

VOID vDestroyQSWindows(PDEV* ppdev) {
    while (QSWINDOW* pWindow = *ppqswHead(ppdev)) {
        vOrphanClients(pWindow);
        vDestroyQSWindow(ppdev, pWindow);
    }
}
