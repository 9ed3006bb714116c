#include "sharedcore/dib.h"

#include "sharedcore/align.h"
#include "sharedcore/debug.h"

BOOL bCreateDIBSurface(HDEV hdev, ULONG iBitmapFormat, ULONG cjPel, ULONG ulCategory, LONG cx, LONG cy, ULONG* pfl,
                       SURFOBJ** ppso) {
    LONG lPitch = static_cast<LONG>(ulAlignUp(cjPel * static_cast<ULONG>(cx), 4));
    PVOID pvBits = DbgEngAllocMem(ulCategory, 0, static_cast<ULONG>(lPitch * cy), ALLOC_TAG);
    HBITMAP hbm = pvBits ? EngCreateBitmap(SIZEL{cx, cy}, lPitch, iBitmapFormat, BMF_TOPDOWN, pvBits) : nullptr;
    SURFOBJ* pso = nullptr;
    if (hbm && EngAssociateSurface(reinterpret_cast<HSURF>(hbm), hdev, 0)) pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    if (!pso) {
        if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        DbgEngFree(pvBits);
        vDebugPrint(DA_CORE | DL_DECISION, "bCreateDIB - creation failed");
        return FALSE;
    }
    *ppso = pso;
    *pfl = (*pfl & ~0x1u) | 0x90;
    vDebugPrint(DA_CORE | DL_DECISION, "bCreateDIB - created sucessfully");
    return TRUE;
}

VOID vDeleteDIBSurface(SURFOBJ* pso, BOOL bOwnBits) {
    PVOID pvBits = pso->pvBits;
    HSURF hsurf = pso->hsurf;
    EngUnlockSurface(pso);
    EngDeleteSurface(hsurf);
    if (bOwnBits) DbgEngFree(pvBits);
    vDebugPrint(DA_CORE | DL_DECISION, "DrvDeleteDeviceBitmap - removed DIB");
}
