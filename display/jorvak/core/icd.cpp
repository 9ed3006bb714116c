// The OPENGL_CMD escape of the OpenGL client driver: its contexts, its command buffers, the views of
// video memory it maps, and the engine idle wait. Every handle and address named in a block is looked
// up in this device's own records before it is used; a command whose sizes do not match is refused.
#include "jorvak/core/icd.h"

#include <utility>

#include "jorvak/core/regs.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG SIZE_ANY = 0xFFFFFFFF;
constexpr ULONG ICD_BUFFER_ALIGN = 32;
constexpr ULONG ICD_BUFFER_MAX_DWORDS = 0x400000;  // 16 MB: far beyond what one submission can take
constexpr ULONG IOCTL_ICD_MAP = 0x2325E0, IOCTL_ICD_UNMAP = 0x2325E4;
constexpr ULONG ICD_VIEWS = 8, ICD_VIEW_SIZE = 0x1000000, ICD_MAP_VIEWS = 5;

struct ICDCOMMAND {
    ULONG ulCommand, cjIn, cjOut;
};
constexpr ICDCOMMAND aIcdCommands[] = {
    {100, 24, 32}, {101, 24, SIZE_ANY}, {102, 20, 12}, {103, 28, 32}, {104, 36, SIZE_ANY}, {105, 32, 4},
    {106, 16, 0}, {107, 28, SIZE_ANY}, {109, SIZE_ANY, 32}, {110, 24, 4}, {111, 16, 4}, {112, 20, SIZE_ANY},
    {116, 40, 16}, {119, 24, SIZE_ANY}, {121, 20, 4}, {122, 24, 4},
};

BOOL bSizesMatch(ULONG ulCommand, ULONG cjIn, ULONG cjOut) {
    for (const ICDCOMMAND& c : aIcdCommands)
        if (c.ulCommand == ulCommand)
            return (c.cjIn == SIZE_ANY || c.cjIn == cjIn) && (c.cjOut == SIZE_ANY || c.cjOut == cjOut);
    return FALSE;
}

VOID vIcdDestroyContext(ICDCONTEXT* pctx) {
    vIcdUnlink(&pctx->ppdev->pIcdContextList, pctx);
    EngFreeMem(pctx);
}

BOOL CALLBACK bIcdContextCleanup(DRIVEROBJ* pdo) { return bIcdCleanup<ICDCONTEXT, vIcdDestroyContext>(pdo); }

BOOL bIcdCreateContext(PDEV* ppdev, BYTE* pjOut) {
    auto* pctx = static_cast<ICDCONTEXT*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(ICDCONTEXT), ALLOC_TAG));
    if (!pctx) return FALSE;
    pctx->lState = -1;
    pctx->ppdev = ppdev;
    pctx->hdo = EngCreateDriverObj(pctx, bIcdContextCleanup, ppdev->hdevEng);
    if (!pctx->hdo) {
        EngFreeMem(pctx);
        return FALSE;
    }
    pctx->pNext = ppdev->pIcdContextList;
    ppdev->pIcdContextList = pctx;
    vEscPut(pjOut, 0, ulAddr(pctx));
    return TRUE;
}

VOID vIcdForgetUserRecord(ICDUSERMEM* prec) {
    vIcdUnlink(&prec->ppdev->pIcdUserMemList, prec);
    EngFreeMem(prec);
}

// The process ended: what it was handed went with it.
BOOL CALLBACK bIcdUserCleanup(DRIVEROBJ* pdo) { return bIcdCleanup<ICDUSERMEM, vIcdForgetUserRecord>(pdo); }

ICDUSERMEM* pIcdNewUserRecord(PDEV* ppdev, ICDUSERKIND iKind, ULONG ulAddress, ULONG ulHandle) {
    auto* prec = static_cast<ICDUSERMEM*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(ICDUSERMEM), ALLOC_TAG));
    if (!prec) return nullptr;
    *prec = {ppdev->pIcdUserMemList, iKind, ulAddress, ulHandle, EngGetProcessHandle(), ppdev, nullptr};
    prec->hdo = EngCreateDriverObj(prec, bIcdUserCleanup, ppdev->hdevEng);
    if (!prec->hdo) {
        EngFreeMem(prec);
        return nullptr;
    }
    ppdev->pIcdUserMemList = prec;
    return prec;
}

// The link to the calling process's record of that kind and address (and handle, for a mapping).
ICDUSERMEM** ppIcdFindUserRecord(PDEV* ppdev, ICDUSERKIND iKind, ULONG ulAddress, ULONG ulHandle) {
    HANDLE hProcess = EngGetProcessHandle();
    for (ICDUSERMEM** pp = &ppdev->pIcdUserMemList; *pp; pp = &(*pp)->pNext) {
        const ICDUSERMEM* prec = *pp;
        if (prec->iKind == iKind && prec->ulAddress == ulAddress && prec->hProcess == hProcess &&
            (iKind != ICDUSER_MAPPING || prec->ulHandle == ulHandle))
            return pp;
    }
    return nullptr;
}

VOID vIcdDropUserRecord(ICDUSERMEM** pp) {
    ICDUSERMEM* prec = *pp;
    *pp = prec->pNext;
    EngDeleteDriverObj(prec->hdo, FALSE, FALSE);
    EngFreeMem(prec);
}

// A command buffer of n dwords in the caller's process, 32-byte aligned inside its block.
BOOL bIcdAllocBuffer(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut) {
    ULONG n = ulEscArg(pjIn, 4);
    if (ulEscArg(pjIn, 5) == 0 || n > ICD_BUFFER_MAX_DWORDS) return FALSE;
    BYTE* pjRaw = static_cast<BYTE*>(EngAllocUserMem(4 * n + ICD_BUFFER_ALIGN, ALLOC_TAG));
    if (!pjRaw) return FALSE;
    if (!pIcdNewUserRecord(ppdev, ICDUSER_BUFFER, ulAddr(pjRaw), 0)) {
        EngFreeUserMem(pjRaw);
        return FALSE;
    }
    ULONG ulAligned = (ulAddr(pjRaw) + ICD_BUFFER_ALIGN - 1) & ~(ICD_BUFFER_ALIGN - 1);
    std::memset(pFromAddr<BYTE>(ulAligned), 0, 4 * n);
    const ULONG aul[8] = {0, ulAligned, ulAligned, n, 1, ulAddr(pjRaw), 0, 0};
    for (ULONG i = 0; i < 8; ++i) vEscPut(pjOut, i, aul[i]);
    return TRUE;
}

// Only a buffer this device handed to the calling process goes back.
BOOL bIcdFreeBuffer(PDEV* ppdev, const BYTE* pjIn) {
    if (ulEscArg(pjIn, 7) == 0) return TRUE;
    ICDUSERMEM** pp = ppIcdFindUserRecord(ppdev, ICDUSER_BUFFER, ulEscArg(pjIn, 4), 0);
    if (!pp) return FALSE;
    EngFreeUserMem(pFromAddr<VOID>((*pp)->ulAddress));
    vIcdDropUserRecord(pp);
    return TRUE;
}

BOOL bIcdUnshareView(PDEV* ppdev, ULONG ulView) {
    VIDEO_SHARE_MEMORY share = {reinterpret_cast<HANDLE>(-1), 0, 0, pFromAddr<VOID>(ulView)};
    return bMiniportRequest(ppdev, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &share, sizeof share, nullptr, 0);
}

// Command 100: eight 16-MB views of the frame buffer and its apertures; the first two swap places.
BOOL bIcdShareViews(PDEV* ppdev, BYTE* pjOut) {
    ULONG aul[ICD_VIEWS] = {};
    BOOL bAll = TRUE;
    for (ULONG i = 0; i < ICD_VIEWS && bAll; ++i) {
        VIDEO_SHARE_MEMORY share = {reinterpret_cast<HANDLE>(-1), i * ICD_VIEW_SIZE, i ? ICD_VIEW_SIZE : ppdev->cjVideoMemory,
                                    nullptr};
        VIDEO_SHARE_MEMORY_INFORMATION info = {};
        bAll = bMiniportRequest(ppdev, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, sizeof share, &info, sizeof info);
        if (!bAll) break;
        // Unshared again when it cannot be recorded: command 101 would not know it.
        if (!pIcdNewUserRecord(ppdev, ICDUSER_VIEW, ulAddr(info.VirtualAddress), 0)) {
            bIcdUnshareView(ppdev, ulAddr(info.VirtualAddress));
            bAll = FALSE;
            break;
        }
        aul[i] = ulAddr(info.VirtualAddress);
    }
    std::swap(aul[0], aul[1]);
    for (ULONG i = 0; i < ICD_VIEWS; ++i) vEscPut(pjOut, i, aul[i]);
    return bAll;
}

// Command 101: the views named in the client's array of eight, read under the guard; only views
// command 100 shared with the calling process go.
BOOL bIcdUnshareViews(PDEV* ppdev, const BYTE* pjIn) {
    ULONG aul[ICD_VIEWS];
    if (!PlatCopyFromUser(aul, pFromAddr<VOID>(ulEscArg(pjIn, 4)), sizeof aul)) return FALSE;
    for (ULONG ul : aul) {
        if (!ul) continue;
        ICDUSERMEM** pp = ppIcdFindUserRecord(ppdev, ICDUSER_VIEW, ul, 0);
        if (!pp || !bIcdUnshareView(ppdev, ul)) return FALSE;
        vIcdDropUserRecord(pp);
    }
    return TRUE;
}

// Command 107: a mapping that commands 102 or 109 made for the calling process.
BOOL bIcdGiveBackMapping(PDEV* ppdev, ULONG ulUser, ULONG ulHandle) {
    ICDUSERMEM** pp = ppIcdFindUserRecord(ppdev, ICDUSER_MAPPING, ulUser, ulHandle);
    if (!pp || !bIcdUnmap(ppdev, ulUser, ulHandle, 0, 0)) return FALSE;
    vIcdDropUserRecord(pp);
    return TRUE;
}

// Command 109: the drawing view of the screen in the caller's process, and the handle that command
// 107 gives it back with.
BOOL bIcdMapScreen(PDEV* ppdev, BYTE* pjOut) {
    vEscPut(pjOut, 0, ulAddr(ppdev->pjDrawView));
    ICDMAPPING map;
    if (!bIcdMapForClient(ppdev, static_cast<ULONG>(ppdev->lDeltaView) * ppdev->cyScreen, ulAddr(ppdev->pjDrawView), &map))
        return FALSE;
    vEscPut(pjOut, 0, map.ulUser);
    vEscPut(pjOut, 1, map.ulHandle);
    return TRUE;
}

// Command 122: which of a DirectDraw mapping's five windows holds an address, by its top byte; 5 for
// none.
VOID vIcdWhichWindow(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut) {
    ULONG iView = ICD_MAP_VIEWS;
    MAPREC* pRec = ppfdIcdFormat(ppdev, 1) ? pFindMapRec(ppdev, ulEscArg(pjIn, 4)) : nullptr;
    ULONG ulTop = ulEscArg(pjIn, 5) >> 24;
    for (ULONG i = 0; pRec && i < ICD_MAP_VIEWS && iView == ICD_MAP_VIEWS; ++i)
        if (pRec->aulWindow[i] >> 24 == ulTop) iView = i;
    vEscPut(pjOut, 0, iView);
}

// The CRCB high nibble for each of the four modes; the low nibble is kept.
VOID vIcdSetCrcbMode(PDEV* ppdev, BYTE* pjIn) {
    static constexpr BYTE ajHigh[4] = {0x00, 0xC0, 0x30, 0xF0};
    ULONG ulMode = ulEscArg(pjIn, 5) & 3;
    vEscPut(pjIn, 5, ulMode);
    EngAcquireSemaphore(ppdev->hsemDevice);
    vWriteCrtc(ppdev, 0xCB, static_cast<BYTE>((jReadCrtc(ppdev, 0xCB) & 0x0F) | ajHigh[ulMode]));
    EngReleaseSemaphore(ppdev->hsemDevice);
}

}  // namespace

ULONG* pulClientState(PDEV* ppdev) { return ppdev->pulHwLock; }

BOOL bIcdMap(PDEV* ppdev, ULONG cj, ULONG ulKernel, ICDMAPPING* pmap) {
    ULONG aulIn[4] = {0, 0, cj, ulKernel};
    *pmap = {};
    return bMiniportRequest(ppdev, IOCTL_ICD_MAP, aulIn, sizeof aulIn, pmap, sizeof *pmap);
}

BOOL bIcdMapForClient(PDEV* ppdev, ULONG cj, ULONG ulKernel, ICDMAPPING* pmap) {
    if (!bIcdMap(ppdev, cj, ulKernel, pmap)) return FALSE;
    if (pIcdNewUserRecord(ppdev, ICDUSER_MAPPING, pmap->ulUser, pmap->ulHandle)) return TRUE;
    bIcdUnmap(ppdev, pmap->ulUser, pmap->ulHandle, 0, 0);
    *pmap = {};
    return FALSE;
}

BOOL bIcdUnmap(PDEV* ppdev, ULONG ulUser, ULONG ulHandle, ULONG ulWord, ULONG ulKernel) {
    ULONG aulIn[4] = {ulWord, ulUser, ulHandle, ulKernel};
    return bEscSend(ppdev, IOCTL_ICD_UNMAP, aulIn, sizeof aulIn, nullptr, 0);
}

ICDCONTEXT* pIcdFindContext(PDEV* ppdev, ULONG ulContext) {
    for (ICDCONTEXT* p = ppdev->pIcdContextList; p; p = p->pNext)
        if (ulAddr(p) == ulContext) return p;
    return nullptr;
}

ULONG bIcdCommand(PDEV* ppdev, ULONG, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    ULONG ulCommand = ulEscArg(pjIn, 0);
    if (!bSizesMatch(ulCommand, cjIn, cjOut)) return FALSE;
    switch (ulCommand) {
    case 100: return bIcdShareViews(ppdev, pjOut);
    case 101: return bIcdUnshareViews(ppdev, pjIn);
    case 102: return bIcdQueryWindow(ppdev, pjIn, pjOut);
    case 103: return bIcdAllocBuffer(ppdev, pjIn, pjOut);
    case 104: return bIcdFreeBuffer(ppdev, pjIn);
    case 105:
        vIcdSubmit(ppdev, pjIn, pjOut);
        return TRUE;
    case 106:
        vWaitForIdle(ppdev);
        return TRUE;
    case 107: return bIcdGiveBackMapping(ppdev, ulEscArg(pjIn, 4), ulEscArg(pjIn, 6));
    case 109: return cjIn >= 16 && bIcdMapScreen(ppdev, pjOut);
    case 110: return bIcdBindWindow(ppdev, pjIn, pjOut);
    case 111: return bIcdCreateContext(ppdev, pjOut);
    case 112: {
        ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 4));
        return pctx && EngDeleteDriverObj(pctx->hdo, TRUE, FALSE);
    }
    case 116: return bIcdBuffers(ppdev, pjIn, pjOut);
    case 119:
        vIcdSetCrcbMode(ppdev, pjIn);
        return TRUE;
    case 121: {
        ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 4));
        if (!pctx || !pctx->pWindow) return FALSE;
        vEscPut(pjOut, 0, pctx->pWindow->prcl ? 0 : 1);
        return TRUE;
    }
    case 122:
        vIcdWhichWindow(ppdev, pjIn, pjOut);
        return TRUE;
    default:
        return FALSE;
    }
}

VOID vIcdDisable(PDEV* ppdev) {
    // Windows first: they unbind the contexts that name them.
    while (ICDWINDOW* pwnd = ppdev->pIcdWindows) {
        EngDeleteDriverObj(pwnd->hdo, FALSE, FALSE);
        vIcdDestroyWindow(pwnd);
    }
    while (ppdev->pIcdContextList) {
        ICDCONTEXT* pctx = ppdev->pIcdContextList;
        if (!EngDeleteDriverObj(pctx->hdo, TRUE, FALSE)) vIcdDestroyContext(pctx);
    }
    // The user memory, views and mappings themselves go with their process.
    while (ppdev->pIcdUserMemList) vIcdDropUserRecord(&ppdev->pIcdUserMemList);
}

VOID vMoveOpenGLLists(PDEV* ppdevOld, PDEV* ppdevNew) {
    // The old mode's video memory goes: the windows ask for their buffers again.
    vLoseOpenGLWindows(ppdevOld);
    ppdevNew->pIcdContextList = ppdevOld->pIcdContextList;
    ppdevNew->pIcdUserMemList = ppdevOld->pIcdUserMemList;
    ppdevNew->pIcdWindows = ppdevOld->pIcdWindows;
    ppdevOld->pIcdContextList = nullptr;
    ppdevOld->pIcdUserMemList = nullptr;
    ppdevOld->pIcdWindows = nullptr;
    for (ICDCONTEXT* p = ppdevNew->pIcdContextList; p; p = p->pNext) p->ppdev = ppdevNew;
    for (ICDUSERMEM* p = ppdevNew->pIcdUserMemList; p; p = p->pNext) p->ppdev = ppdevNew;
    for (ICDWINDOW* p = ppdevNew->pIcdWindows; p; p = p->pNext) p->ppdev = ppdevNew;
}
