// Process clients drawing into a window: a client attached to a tracked window has its lists
// replayed once per visible rectangle of the window (vQSSubmitToRing), until it detaches or the
// window goes.
#include "gastrel/core/window.h"
#include "gastrel/ring/qs.h"

#define QS_LEVEL DL_DECISION

ULONG uQSRegisterHWND(PVOID pvBlock) {
    vDebugPrint(QS_LEVEL, "uQSRegisterHWND - ENTRY");
    ULONG ul = [pvBlock]() -> ULONG {
        auto* pHwnd = static_cast<QSHWND*>(pvBlock);
        if (!pHwnd || pHwnd->dwSize != sizeof(QSHWND) || !pHwnd->hclient || !pHwnd->hwnd) return QSERR_BAD_PARAMETERS;
        auto* pClient = reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(pHwnd->hclient));
        if (!(pClient->flClient & QSC_PROCESS) || (pClient->flClient & QSC_WINDOW) || !pClient->ppdev) return 1;
        HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(pHwnd->hwnd));
        WNDHEAD* pHead = pFindWndRecord(pClient->ppdev, hwnd);
        if (!pHead || pHead == &pClient->ppdev->WndHead) return 1;
        pClient->flClient = (pClient->flClient | QSC_WINDOW) & ~QSC_WINDOW_GONE;
        pClient->pWindow = pHead;
        pClient->pNextOnWindow = static_cast<QSCLIENT*>(pHead->pClients);
        pHead->pClients = pClient;
        return QS_OK;
    }();
    vDebugPrint(QS_LEVEL, "uQSRegisterHWND - EXIT (return 0x%lX)", ul);
    return ul;
}

ULONG uQSUnregisterHWND(QSCLIENT* pClient) {
    if (!pClient) {
        vDebugPrint(QS_LEVEL, "uQSUnregisterHWND - bad client handle");
        return QSERR_BAD_CLIENT;
    }
    if (!(pClient->flClient & QSC_WINDOW)) return 1;
    if (!(pClient->flClient & QSC_WINDOW_GONE)) vQSWindowForgetClient(pClient);
    pClient->flClient &= ~(QSC_WINDOW | QSC_WINDOW_GONE);
    return QS_OK;
}

VOID vQSWindowForgetClient(QSCLIENT* pClient) {
    if (auto* pHead = static_cast<WNDHEAD*>(pClient->pWindow)) {
        for (auto** pp = reinterpret_cast<QSCLIENT**>(&pHead->pClients); *pp; pp = &(*pp)->pNextOnWindow)
            if (*pp == pClient) {
                *pp = pClient->pNextOnWindow;
                break;
            }
    }
    pClient->pNextOnWindow = nullptr;
    pClient->pWindow = nullptr;
}

VOID vQSWindowGone(WNDHEAD* pHead) {
    for (auto* p = static_cast<QSCLIENT*>(pHead->pClients); p;) {
        QSCLIENT* pNext = p->pNextOnWindow;
        p->pWindow = nullptr;
        p->pNextOnWindow = nullptr;
        p->flClient |= QSC_WINDOW_GONE;
        p = pNext;
    }
    pHead->pClients = nullptr;
}
