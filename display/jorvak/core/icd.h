// The OpenGL client driver's records: its windows with their clip and buffers, its rendering contexts
// and the command buffers handed to its process; and the client-state and per-window blocks it shares.
#pragma once

#include "jorvak/core/entries.h"
#include "jorvak/core/escape.h"

struct ICDWINDOW;
struct HEAPNODE;

// The client-state block the miniport keeps beside the hardware lock word.
#define CLIENTSTATE_SIZE 44
#define CS_LOCK 0
#define CS_SUBMIT 1  // -1 open, -2 blocked until the client re-reads its clip
#define CS_WINDOWS 6
#define CS_WINDOWS_UNSET 0xDEADBEEF
#define SUBMIT_OPEN 0xFFFFFFFF
#define SUBMIT_BLOCKED 0xFFFFFFFE

// The per-window block the client writes (dword indices).
#define ICDSHARED_SIZE 84
#define SH_IN_VIDEO 0
#define SH_STRIDE 1
#define SH_BACK 2
#define SH_ORIGIN_X 3
#define SH_ORIGIN_Y 4
#define SH_PARTIAL 5
#define SH_PARTIAL_RECT 6  // left, top, right, bottom
#define SH_HEAP_TOTAL 10
#define SH_IDENTITY 19
#define SH_SWAP_TAG 20

// What the miniport answers to a mapping into the caller's process.
struct ICDMAPPING {
    ULONG ulHandle, cjSize, ulKernel, ulWord, ulReserved, ulUser;
};
static_assert(sizeof(ICDMAPPING) == 24, "the miniport's reply");

struct ICDBUFFER {
    HEAPNODE* poh;       // offscreen memory, or
    ULONG* pulPrivate;   // the miniport's request block for memory of its own
    BOOL bAllocated;
    ULONG cx, cy;
    BOOL bTiled;
    ULONG ulTiledDesc;
    ULONG flFlags;  // the command's flags without the operation
    ULONG cxRequested, cyRequested;
    ICDBUFFER* pNext;
    ICDWINDOW* pWindow;
};

struct ICDWINDOW {
    HDRVOBJ hdo;
    const PIXELFORMATDESCRIPTOR* ppfd;
    HWND hwnd;
    ICDMAPPING map;  // of its shared block
    ULONG cRects;
    RECTL* prcl;
    ICDWINDOW* pNext;
    BOOL bLostBuffers;
    ICDBUFFER* pBuffers;
    WNDOBJ* pwo;
    PDEV* ppdev;
};

struct ICDCONTEXT {
    ICDCONTEXT* pNext;
    LONG lState;  // only a negative state submits
    PDEV* ppdev;
    HDRVOBJ hdo;
    ICDWINDOW* pWindow;  // the bound window
    ULONG aulReserved[3];
};

// What this device handed to a client's process: a command buffer, a view of video memory or a
// mapping. Escapes come from any process, so only these are given back, and only to their process;
// each goes with its process (its driver object), so that a later process never inherits it.
enum ICDUSERKIND : ULONG { ICDUSER_BUFFER, ICDUSER_VIEW, ICDUSER_MAPPING };
struct ICDUSERMEM {
    ICDUSERMEM* pNext;
    ICDUSERKIND iKind;
    ULONG ulAddress;  // the buffer's raw block, the view's or the mapping's user address
    ULONG ulHandle;   // of a mapping
    HANDLE hProcess;
    PDEV* ppdev;
    HDRVOBJ hdo;
};

// Takes p off the singly linked list at *ppHead.
template <typename T>
VOID vIcdUnlink(T** ppHead, const T* p) {
    for (T** pp = ppHead; *pp; pp = &(*pp)->pNext)
        if (*pp == p) {
            *pp = p->pNext;
            return;
        }
}

// The engine's clean-up of a record's driver object, on request or when its process ends; the record
// must still belong to a device.
template <typename T, VOID (*pfnDestroy)(T*)>
BOOL bIcdCleanup(DRIVEROBJ* pdo) {
    auto* p = static_cast<T*>(pdo->pvObj);
    if (!p || !p->ppdev) return FALSE;
    pfnDestroy(p);
    return TRUE;
}

// The OPENGL_CMD escape; the input holds at least the command dword.
ULONG bIcdCommand(PDEV* ppdev, ULONG ulIgnored, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut);

// What the commands share (icd.cpp, icdwindow.cpp, icdbuffer.cpp, icdswap.cpp).
ULONG* pulClientState(PDEV* ppdev);
inline ULONG* pulShared(const ICDWINDOW* pwnd) { return pFromAddr<ULONG>(pwnd->map.ulKernel); }
BOOL bIcdMap(PDEV* ppdev, ULONG cj, ULONG ulKernel, ICDMAPPING* pmap);
// A mapping the calling process may give back with command 107.
BOOL bIcdMapForClient(PDEV* ppdev, ULONG cj, ULONG ulKernel, ICDMAPPING* pmap);
BOOL bIcdUnmap(PDEV* ppdev, ULONG ulUser, ULONG ulHandle, ULONG ulWord, ULONG ulKernel);
ICDCONTEXT* pIcdFindContext(PDEV* ppdev, ULONG ulContext);
ICDWINDOW* pIcdFindWindow(PDEV* ppdev, ULONG ulHwnd);
BOOL bIcdWindowKnown(PDEV* ppdev, const ICDWINDOW* pwnd);
const PIXELFORMATDESCRIPTOR* ppfdIcdFormat(PDEV* ppdev, LONG iPixelFormat);
BOOL bIcdQueryWindow(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut);
BOOL bIcdBindWindow(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut);
VOID vIcdSubmit(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut);
BOOL bIcdBuffers(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut);
VOID vIcdReleaseBuffer(PDEV* ppdev, ICDBUFFER* pbuf);
VOID vIcdFreePrivateMemory(PDEV* ppdev, ULONG* pulBlock);
VOID vIcdDestroyWindow(ICDWINDOW* pwnd);
USHORT usIcdEmitTag(PDEV* ppdev);
VOID vIcdWaitTag(PDEV* ppdev, USHORT usTag);
