// The OPENGL_CMD escape of the OpenGL client driver: its contexts, its command buffers and the
// engine idle wait. Every handle and address named in a block is looked up in this device's own
// records before it is used; a command whose sizes do not match is refused.
#include "jorvak/core/icd.h"

#include "jorvak/core/escape.h"
#include "jorvak/core/regs.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG SIZE_ANY = 0xFFFFFFFF;
constexpr ULONG ICD_BUFFER_ALIGN = 32;
constexpr ULONG ICD_BUFFER_MAX_DWORDS = 0x400000;  // 16 MB: far beyond what one submission can take

struct ICDCOMMAND {
    ULONG ulCommand, cjIn, cjOut;
};
constexpr ICDCOMMAND aIcdCommands[] = {
    {103, 28, 32}, {104, 36, SIZE_ANY}, {105, 32, 4}, {106, 16, 0}, {111, 16, 4},
    {112, 20, SIZE_ANY}, {116, 40, 16}, {119, 24, SIZE_ANY}, {121, 20, 4},
};

BOOL bSizesMatch(ULONG ulCommand, ULONG cjIn, ULONG cjOut) {
    for (const ICDCOMMAND& c : aIcdCommands)
        if (c.ulCommand == ulCommand) return c.cjIn == cjIn && (c.cjOut == SIZE_ANY || c.cjOut == cjOut);
    return FALSE;
}

ICDCONTEXT* pIcdFindContext(PDEV* ppdev, ULONG ulContext) {
    for (ICDCONTEXT* p = ppdev->pIcdContextList; p; p = p->pNext)
        if (ulAddr(p) == ulContext) return p;
    return nullptr;
}

VOID vIcdDestroyContext(ICDCONTEXT* pctx) {
    PDEV* ppdev = pctx->ppdev;
    for (ICDCONTEXT** pp = &ppdev->pIcdContextList; *pp; pp = &(*pp)->pNext)
        if (*pp == pctx) {
            *pp = pctx->pNext;
            break;
        }
    EngFreeMem(pctx);
}

// The engine's clean-up of a context object, on request or when the client's process ends.
BOOL CALLBACK bIcdContextCleanup(DRIVEROBJ* pdo) {
    auto* pctx = static_cast<ICDCONTEXT*>(pdo->pvObj);
    if (!pctx || !pctx->ppdev) return FALSE;
    vIcdDestroyContext(pctx);
    return TRUE;
}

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

// A command buffer of n dwords in the caller's process, 32-byte aligned inside its block.
BOOL bIcdAllocBuffer(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut) {
    ULONG n = ulEscArg(pjIn, 4);
    if (ulEscArg(pjIn, 5) == 0 || n > ICD_BUFFER_MAX_DWORDS) return FALSE;
    auto* prec = static_cast<ICDUSERMEM*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(ICDUSERMEM), ALLOC_TAG));
    if (!prec) return FALSE;
    BYTE* pjRaw = static_cast<BYTE*>(EngAllocUserMem(4 * n + ICD_BUFFER_ALIGN, ALLOC_TAG));
    if (!pjRaw) {
        EngFreeMem(prec);
        return FALSE;
    }
    prec->pv = pjRaw;
    prec->hProcess = EngGetProcessHandle();
    prec->pNext = ppdev->pIcdUserMemList;
    ppdev->pIcdUserMemList = prec;
    ULONG ulAligned = (ulAddr(pjRaw) + ICD_BUFFER_ALIGN - 1) & ~(ICD_BUFFER_ALIGN - 1);
    std::memset(pFromAddr<BYTE>(ulAligned), 0, 4 * n);
    const ULONG aul[8] = {0, ulAligned, ulAligned, n, 1, ulAddr(pjRaw), 0, 0};
    for (ULONG i = 0; i < 8; ++i) vEscPut(pjOut, i, aul[i]);
    return TRUE;
}

// Only a buffer this device handed to the calling process goes back.
BOOL bIcdFreeBuffer(PDEV* ppdev, const BYTE* pjIn) {
    if (ulEscArg(pjIn, 7) == 0) return TRUE;
    ULONG ulRaw = ulEscArg(pjIn, 4);
    HANDLE hProcess = EngGetProcessHandle();
    for (ICDUSERMEM** pp = &ppdev->pIcdUserMemList; *pp; pp = &(*pp)->pNext) {
        ICDUSERMEM* prec = *pp;
        if (ulAddr(prec->pv) != ulRaw || prec->hProcess != hProcess) continue;
        *pp = prec->pNext;
        EngFreeUserMem(prec->pv);
        EngFreeMem(prec);
        return TRUE;
    }
    return FALSE;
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

ULONG bIcdCommand(PDEV* ppdev, ULONG, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    ULONG ulCommand = ulEscArg(pjIn, 0);
    if (!bSizesMatch(ulCommand, cjIn, cjOut)) return FALSE;
    switch (ulCommand) {
    case 103: return bIcdAllocBuffer(ppdev, pjIn, pjOut);
    case 104: return bIcdFreeBuffer(ppdev, pjIn);
    case 105:
        // The client learns its buffer back whatever happens; submission needs a context bound to a
        // window, and no window is tracked, so no caller word reaches the FIFO.
        vEscPut(pjOut, 0, ulEscArg(pjIn, 5));
        return TRUE;
    case 106:
        vWaitForIdle(ppdev);
        return TRUE;
    case 111: return bIcdCreateContext(ppdev, pjOut);
    case 112: {
        ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 4));
        return pctx && EngDeleteDriverObj(pctx->hdo, TRUE, FALSE);
    }
    case 116: {
        // The buffers of a window: a context without a bound window has none to answer about.
        ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 8));
        return pctx != nullptr;
    }
    case 119:
        vIcdSetCrcbMode(ppdev, pjIn);
        return TRUE;
    case 121: {
        ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 4));
        return pctx && pctx->pWindow;
    }
    default:
        return FALSE;
    }
}

VOID vIcdDisable(PDEV* ppdev) {
    while (ppdev->pIcdContextList) {
        ICDCONTEXT* pctx = ppdev->pIcdContextList;
        if (!EngDeleteDriverObj(pctx->hdo, TRUE, FALSE)) vIcdDestroyContext(pctx);
    }
    // The user memory itself goes with its process.
    while (ICDUSERMEM* prec = ppdev->pIcdUserMemList) {
        ppdev->pIcdUserMemList = prec->pNext;
        EngFreeMem(prec);
    }
}

VOID vMoveOpenGLLists(PDEV* ppdevOld, PDEV* ppdevNew) {
    ppdevNew->pIcdContextList = ppdevOld->pIcdContextList;
    ppdevNew->pIcdUserMemList = ppdevOld->pIcdUserMemList;
    ppdevOld->pIcdContextList = nullptr;
    ppdevOld->pIcdUserMemList = nullptr;
    for (ICDCONTEXT* p = ppdevNew->pIcdContextList; p; p = p->pNext) p->ppdev = ppdevNew;
}
