// The execute-buffer callbacks: vertex and index buffers the runtime asks the driver to create, in
// memory the chip reads, locked and unlocked by the application and released when it is done.
#include "cordix/d3d/d3d.h"

namespace {

// Null when there is no DirectDraw global or its dhpdev is empty, so a callback has one pointer to
// test before it touches a buffer.
D3DDEVICEDATA* pDevOf(PDD_DIRECTDRAW_GLOBAL lpDD) {
    auto* ppdev = lpDD ? static_cast<PDEV*>(lpDD->dhpdev) : nullptr;
    return ppdev ? pD3DDevice(ppdev->pD3DDevice) : nullptr;
}

// Tells the two description layouts apart by dwSize alone. The older, shorter one has no dwCaps2,
// so reading it as a DDSURFACEDESC2 would take other bytes for caps; it yields null instead.
const DDSURFACEDESC2* pDesc2(const DDSURFACEDESC* p) {
    return p && p->dwSize == sizeof(DDSURFACEDESC2) ? reinterpret_cast<const DDSURFACEDESC2*>(p) : nullptr;
}

// A description naming a source buffer passes if that handle resolves, and skips the write-only
// test. Without one, a vertex or index buffer must carry DDSCAPS_WRITEONLY, or creation fails.
HRESULT hrD3DCreateExecuteBuffer(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl, const DDSURFACEDESC2* d) {
    const DWORD caps2 = d->ddsCaps.dwCaps2;
    if (caps2 & DDSCAPS2_COMMANDBUFFER) return E_FAIL;
    if (d->dwFlags & DDSD_SRCVBHANDLE) {
        if (!pD3DSourceBuffer(pDev, d->dwSrcVBHandle)) return E_FAIL;
    } else if ((caps2 & (DDSCAPS2_VERTEXBUFFER | DDSCAPS2_INDEXBUFFER)) && !(d->ddsCaps.dwCaps & DDSCAPS_WRITEONLY)) {
        return E_FAIL;
    }
    return pCreateVertexBuffer(pDev, lcl, d, nullptr, 0) ? DD_OK : E_FAIL;
}

}  // namespace

DWORD APIENTRY CanCreateExecuteBuffer32(PDD_CANCREATESURFACEDATA p) {
    const DDSURFACEDESC2* d = pDesc2(p->lpDDSurfaceDesc);
    if (!d) return DDHAL_DRIVER_HANDLED;
    const DWORD caps2 = d->ddsCaps.dwCaps2;
    if (caps2 & DDSCAPS2_COMMANDBUFFER) {
        p->ddRVal = E_NOTIMPL;
    } else if (caps2 & (DDSCAPS2_VERTEXBUFFER | DDSCAPS2_INDEXBUFFER)) {
        // Index buffers are made like vertex buffers (the create below takes both).
        p->ddRVal = DD_OK;
    } else {
        // A buffer with neither cap is accepted only if the registry value begins with '1'. The
        // zeroed array keeps the character test defined even if the query writes nothing.
        char sz[8] = {};
        auto* ppdev = p->lpDD ? static_cast<PDEV*>(p->lpDD->dhpdev) : nullptr;
        p->ddRVal = ppdev && bDdHslQueryRegistryValue(ppdev, u"VBImplicit", HSL_REG_RAW, sz) && sz[0] == '1' ? DD_OK : E_NOTIMPL;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY CreateExecuteBuffer32(PDD_CREATESURFACEDATA p) {
    p->ddRVal = DD_OK;
    const DDSURFACEDESC2* d = pDesc2(p->lpDDSurfaceDesc);
    D3DDEVICEDATA* pDev = pDevOf(p->lpDD);
    if (!d || !pDev || !p->lplpSList || !p->dwSCnt || !p->lplpSList[0]) return DDHAL_DRIVER_HANDLED;
    if (d->ddsCaps.dwCaps & DDSCAPS_EXECUTEBUFFER)
        vDebugPrint(DL_DECISION, "CreateExecuteBuffer32 - The execute buffer is to be created is actually an execute buffers.");
    // Only the first surface of the list gets a buffer, however large dwSCnt is.
    p->ddRVal = hrD3DCreateExecuteBuffer(pDev, p->lplpSList[0], d);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroyExecuteBuffer32(PDD_DESTROYSURFACEDATA p) {
    p->ddRVal = DD_OK;
    D3DDEVICEDATA* pDev = pDevOf(p->lpDD);
    DD_SURFACE_LOCAL* lcl = p->lpDDSurface;
    if (!pDev || !lcl || lcl->lpGbl->fpVidMem == 2) return DDHAL_DRIVER_HANDLED;
    if (D3DVERTEXBUFFER* pvb = pD3DBoundBuffer(lcl)) vReleaseVertexBuffer(pDev, pvb);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY LockExecuteBuffer32(PDD_LOCKDATA p) {
    p->ddRVal = DD_OK;
    D3DDEVICEDATA* pDev = pDevOf(p->lpDD);
    D3DVERTEXBUFFER* pvb = pD3DBoundBuffer(p->lpDDSurface);
    if (!pDev || !pvb) return DDHAL_DRIVER_HANDLED;
    // What was derived from the old contents goes.
    pvb->fl &= ~D3DVB_BOXVALID;
    // Tested first, so it wins if the discard flag is set too: the application promises not to
    // touch data in use, and the lock neither waits nor swaps.
    if (p->dwFlags & DDLOCK_NOOVERWRITE) {
        pvb->fl |= D3DVB_LOCKMARKS;
    } else {
        if (p->dwFlags & DDLOCK_DISCARDCONTENTS) {
            // The old contents may go, so a buffer the chip still reads changes memory instead of
            // stalling the caller. This must come before the address is worked out below, which
            // reads pvb->mem.
            if (!bVertexBufferIdle(pDev, pvb)) vSwapVertexMemory(pvb, pDev);
        } else {
            bD3DWaitBufferIdle(pDev, pvb);
        }
        pvb->fl |= D3DVB_LOCKED;
    }
    const ULONG fpLocal = p->lpDD->dhpdev ? static_cast<PDEV*>(p->lpDD->dhpdev)->heapLocal.pjBase : 0;
    // A queue-server list lies in the pool the library's client has mapped.
    const ULONG_PTR at = pvb->hList ? pvb->mem.pjKernel
                         : (pvb->fl & D3DVB_AGP) ? pvb->mem.pch->pvUser
                                                 : p->fpProcess + (pvb->mem.pjKernel - fpLocal);
    p->lpSurfData = reinterpret_cast<LPVOID>(at);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY UnlockExecuteBuffer32(PDD_UNLOCKDATA p) {
    p->ddRVal = DD_OK;
    if (D3DVERTEXBUFFER* pvb = pD3DBoundBuffer(p->lpDDSurface)) {
        pvb->fl &= ~D3DVB_LOCKMARKS;
        // Locking dropped the box's valid mark; the box is computed here because the application
        // has now finished writing.
        vComputeBox(pvb);
    }
    return DDHAL_DRIVER_HANDLED;
}
