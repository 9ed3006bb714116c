// The OpenGL client driver's windows: a window takes a pixel format, the engine tells the driver of
// its client region and of its end, and the client binds its contexts to it and finds its shared
// block by the window's handle. A device whose video memory is lost marks every window so.
#include "jorvak/core/icd.h"

namespace {

constexpr ULONG ICD_RECTS_MAX = 0x10000;  // far more than any region has

ULONG cWindowsCounted(ULONG* pcs) { return pcs[CS_WINDOWS] == CS_WINDOWS_UNSET ? 0 : pcs[CS_WINDOWS]; }

// The client region, one rectangle at a time: counted, then kept.
VOID vIcdReadRegion(ICDWINDOW* pwnd, WNDOBJ* pwo) {
    struct {
        ULONG c;
        RECTL rcl;
    } e;
    ULONG c = 0;
    WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
    for (BOOL bMore = TRUE; bMore && c < ICD_RECTS_MAX;) {
        bMore = WNDOBJ_bEnum(pwo, sizeof e, &e.c);
        c += e.c;
    }
    EngFreeMem(pwnd->prcl);
    pwnd->prcl = nullptr;
    pwnd->cRects = 0;
    if (c == 0) return;
    pwnd->prcl = static_cast<RECTL*>(EngAllocMem(FL_ZERO_MEMORY, c * sizeof(RECTL), ALLOC_TAG));
    if (!pwnd->prcl) return;
    WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
    ULONG i = 0;
    for (BOOL bMore = TRUE; bMore && i < c;) {
        bMore = WNDOBJ_bEnum(pwo, sizeof e, &e.c);
        if (e.c) pwnd->prcl[i++] = e.rcl;
    }
    pwnd->cRects = i;
}

VOID CALLBACK vIcdWndObjCallback(WNDOBJ* pwo, FLONG fl) {
    auto* pwnd = pwo ? static_cast<ICDWINDOW*>(pwo->pvConsumer) : nullptr;
    if (!pwnd || (fl & WOC_CHANGED)) return;
    if (fl & WOC_RGN_CLIENT) {
        pulClientState(pwnd->ppdev)[CS_SUBMIT] = SUBMIT_BLOCKED;
        vIcdReadRegion(pwnd, pwo);
    } else if (fl & WOC_DELETE) {
        if (pwnd->hwnd) EngDeleteDriverObj(pwnd->hdo, FALSE, FALSE);
        vIcdDestroyWindow(pwnd);
    }
}

BOOL CALLBACK bIcdWindowCleanup(DRIVEROBJ* pdo) { return bIcdCleanup<ICDWINDOW, vIcdDestroyWindow>(pdo); }

}  // namespace

ICDWINDOW* pIcdFindWindow(PDEV* ppdev, ULONG ulHwnd) {
    for (ICDWINDOW* p = ppdev->pIcdWindows; p; p = p->pNext)
        if (ulAddr(p->hwnd) == ulHwnd) return p;
    return nullptr;
}

BOOL bIcdWindowKnown(PDEV* ppdev, const ICDWINDOW* pwnd) {
    for (ICDWINDOW* p = ppdev->pIcdWindows; p; p = p->pNext)
        if (p == pwnd) return TRUE;
    return FALSE;
}

BOOL APIENTRY DrvSetPixelFormat(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd) {
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    // A format the device does not offer has no descriptor to keep.
    const PIXELFORMATDESCRIPTOR* ppfd = ppfdIcdFormat(ppdev, iPixelFormat);
    if (!ppfd) return FALSE;
    WNDOBJ* pwo = EngCreateWnd(pso, hwnd, vIcdWndObjCallback, WO_RGN_CLIENT, iPixelFormat);
    if (!pwo || pwo == reinterpret_cast<WNDOBJ*>(-1)) return FALSE;
    if (pwo->pvConsumer) return TRUE;  // the window has this format already
    auto* pwnd = static_cast<ICDWINDOW*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(ICDWINDOW), ALLOC_TAG));
    if (!pwnd) {
        EngDeleteWnd(pwo);
        return FALSE;
    }
    if (!bIcdMap(ppdev, ICDSHARED_SIZE, 0, &pwnd->map) || !pwnd->map.ulKernel) {
        EngFreeMem(pwnd);
        EngDeleteWnd(pwo);
        return FALSE;
    }
    ULONG* pulSh = pulShared(pwnd);
    std::memset(pulSh, 0, ICDSHARED_SIZE);
    pwnd->ppdev = ppdev;
    pwnd->hwnd = hwnd;
    pwnd->ppfd = ppfd;
    pwnd->pwo = pwo;
    pulSh[SH_IN_VIDEO] = 1;
    pulSh[SH_HEAP_TOTAL] = ppdev->cjOffscreenTotal;
    pulSh[SH_IDENTITY] = ulAddr(pwnd);
    pwnd->hdo = EngCreateDriverObj(pwnd, bIcdWindowCleanup, ppdev->hdevEng);
    if (!pwnd->hdo) {
        bIcdUnmap(ppdev, pwnd->map.ulUser, pwnd->map.ulHandle, pwnd->map.ulWord, pwnd->map.ulKernel);
        EngFreeMem(pwnd);
        EngDeleteWnd(pwo);
        return FALSE;
    }
    ICDWINDOW** pp = &ppdev->pIcdWindows;
    while (*pp) pp = &(*pp)->pNext;
    *pp = pwnd;
    WNDOBJ_vSetConsumer(pwo, pwnd);
    ULONG* pcs = pulClientState(ppdev);
    pcs[CS_WINDOWS] = cWindowsCounted(pcs) + 1;
    return TRUE;
}

VOID vIcdDestroyWindow(ICDWINDOW* pwnd) {
    PDEV* ppdev = pwnd->ppdev;
    vIcdUnlink(&ppdev->pIcdWindows, pwnd);
    EngFreeMem(pwnd->prcl);
    bIcdUnmap(ppdev, pwnd->map.ulUser, pwnd->map.ulHandle, pwnd->map.ulWord, pwnd->map.ulKernel);
    while (ICDBUFFER* pbuf = pwnd->pBuffers) {
        pwnd->pBuffers = pbuf->pNext;
        vIcdReleaseBuffer(ppdev, pbuf);
        EngFreeMem(pbuf);
    }
    // Every context bound to it, not only the first: none may keep the freed record.
    for (ICDCONTEXT* pctx = ppdev->pIcdContextList; pctx; pctx = pctx->pNext)
        if (pctx->pWindow == pwnd) pctx->pWindow = nullptr;
    WNDOBJ_vSetConsumer(pwnd->pwo, nullptr);
    EngFreeMem(pwnd);
    ULONG* pcs = pulClientState(ppdev);
    ULONG c = cWindowsCounted(pcs);
    pcs[CS_WINDOWS] = c ? c - 1 : 0;
    if (pcs[CS_WINDOWS] == 0) {
        pcs[CS_LOCK] = 0;
        pcs[CS_SUBMIT] = SUBMIT_OPEN;
    }
}

VOID vLoseOpenGLWindows(PDEV* ppdev) {
    for (ICDWINDOW* pwnd = ppdev->pIcdWindows; pwnd; pwnd = pwnd->pNext) {
        pwnd->bLostBuffers = TRUE;
        for (ICDBUFFER* pbuf = pwnd->pBuffers; pbuf; pbuf = pbuf->pNext) vIcdReleaseBuffer(ppdev, pbuf);
    }
}

// Command 102: the client-state block mapped into the caller, and the shared block of its window.
BOOL bIcdQueryWindow(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut) {
    ULONG* pcs = pulClientState(ppdev);
    if (pcs[CS_WINDOWS] == CS_WINDOWS_UNSET) pcs[CS_WINDOWS] = 0;
    if (!ppdev->pIcdWindows || pcs[CS_WINDOWS] == 0) return FALSE;
    ICDWINDOW* pwnd = pIcdFindWindow(ppdev, ulEscArg(pjIn, 4));
    if (!pwnd) return FALSE;
    ICDMAPPING map;
    if (!bIcdMapForClient(ppdev, CLIENTSTATE_SIZE, ulAddr(pcs), &map)) return FALSE;
    vEscPut(pjOut, 0, map.ulUser);
    vEscPut(pjOut, 1, pwnd->map.ulUser);
    vEscPut(pjOut, 2, map.ulHandle);
    return TRUE;
}

// Command 110: a context of this device bound to a window of it.
BOOL bIcdBindWindow(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut) {
    ICDWINDOW* pwnd = pIcdFindWindow(ppdev, ulEscArg(pjIn, 4));
    ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 5));
    if (!pwnd || !pctx) return FALSE;
    pctx->pWindow = pwnd;
    vEscPut(pjOut, 0, pwnd->map.ulUser);
    pwnd->bLostBuffers = FALSE;
    return TRUE;
}
