// The Direct3D library's entry layer: the device record built at the first HAL-information request,
// the capabilities handed to DirectDraw, the binding to the queue server, suspend and resume around
// mode changes, and the device record's end.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"

namespace {

// Builds and maintains one device record per adapter, which the other entry points receive as an
// opaque pointer. ulD3DGetHalInfo allocates the record on the first call and refills its settings,
// format list and capabilities on each call. bD3DResume then opens the queue server once and gives
// contexts their command buffers back, while vD3DSuspend takes the hardware side away but keeps
// the contexts. The apLive table ties these together: records enter it at creation and leave it at
// destruction, and pD3DDeviceOfContext searches it to validate a context pointer.
const char kBanner[] = "[Kel LIB=D3D.LIB,4.13.1.2141]";

// The starting point that vBuildCaps adjusts by the settings. Lines and triangles share one
// primitive description, so a change to tri before the copies reaches both; only dwMiscCaps
// differs.
D3DDEVICEDESC_V1 descTemplate() {
    D3DDEVICEDESC_V1 d{};
    d.dwSize = 172;
    d.dwFlags = 0x1E3;
    d.dcmColorModel = 2;
    d.dwDevCaps = 0x3EF1;
    d.dtcTransformCaps = {8, 0};
    d.bClipping = 0;
    d.dlcLightingCaps = {16, 0, 0, 0};
    D3DPRIMCAPS tri{};
    tri.dwSize = 56;
    tri.dwMiscCaps = 0x4F7;
    tri.dwRasterCaps = 0x67EBF;
    tri.dwZCmpCaps = 0xFF;
    tri.dwSrcBlendCaps = 0x1FFF;
    tri.dwDestBlendCaps = 0x1BFF;
    tri.dwAlphaCmpCaps = 0xFF;
    tri.dwShadeCaps = 0xC528A;
    tri.dwTextureCaps = 0x24C5F;
    tri.dwTextureFilterCaps = 0x0703073F;
    tri.dwTextureBlendCaps = 0xCF;
    tri.dwTextureAddressCaps = 0x1F;
    tri.dwStippleWidth = 32;
    tri.dwStippleHeight = 32;
    d.dpcTriCaps = tri;
    d.dpcLineCaps = tri;
    d.dpcLineCaps.dwMiscCaps = 0x487;
    d.dwDeviceRenderBitDepth = 0x500;
    d.dwDeviceZBufferBitDepth = 0x600;
    return d;
}

const D3DHAL_CALLBACKS kCallbacks = [] {
    D3DHAL_CALLBACKS c{};
    c.dwSize = 0x8C;
    c.ContextCreate = D3DContextCreate;
    c.ContextDestroy = D3DContextDestroy;
    return c;
}();

const DD_D3DBUFCALLBACKS kBufCallbacks = [] {
    DD_D3DBUFCALLBACKS c{};
    c.dwSize = 28;
    c.dwFlags = 0x1F;
    c.CanCreateD3DBuffer = CanCreateExecuteBuffer32;
    c.CreateD3DBuffer = CreateExecuteBuffer32;
    c.DestroyD3DBuffer = DestroyExecuteBuffer32;
    c.LockD3DBuffer = LockExecuteBuffer32;
    c.UnlockD3DBuffer = UnlockExecuteBuffer32;
    return c;
}();

// Three answers of the private control interface addressed to the device.
VOID vQueryAdapter(D3DDEVICEDATA* pDev) {
    // The input is four words: its own size in bytes, the request, and two zeros. The reply buffer
    // is cleared first, so words the call leaves unwritten read as zero.
    auto ask = [pDev](ULONG ulRequest, ULONG cjOut, ULONG* pulOut) {
        ULONG aulIn[4] = {16, ulRequest, 0, 0};
        std::memset(pulOut, 0, cjOut);
        return ulDdHslEscape(pDev->ppdev, 0x7306, sizeof aulIn, aulIn, cjOut, pulOut);
    };
    // Sized for the largest of the three replies, 96 bytes in 24 words; the two smaller ones reuse
    // it.
    ULONG aul[24];
    ask(0x00400104, 96, aul);
    pDev->aulAccessRange[0] = aul[6];
    pDev->aulAccessRange[1] = aul[7];
    ask(0x00400103, 64, aul);
    pDev->ulChipFamily = aul[3];
    pDev->ulChipVariant = aul[4];
    pDev->cjVideoMemory = aul[5];
    ask(0x00400105, 88, aul);
    // Bit 0 decides whether there is a value at all and bit 1 which one: 3 gives 1, 1 gives 2, and
    // 2 gives 0.
    pDev->s.AGPTexture = !(aul[2] & 1) ? 0 : (aul[2] & 2) ? 1 : 2;
}

// Starts again from the template on each call, so bits from earlier settings never linger. The
// settings and the texture format list must be ready before it runs.
VOID vBuildCaps(D3DDEVICEDATA* pDev) {
    const D3DSETTINGS& s = pDev->s;
    D3DHAL_GLOBALDRIVERDATA& g = pDev->global;
    std::memset(&g, 0, sizeof g);
    g.dwSize = 192;
    g.hwCaps = descTemplate();
    D3DDEVICEDESC_V1& d = g.hwCaps;
    D3DPRIMCAPS* both[2] = {&d.dpcLineCaps, &d.dpcTriCaps};
    for (D3DPRIMCAPS* c : both) {
        if (s.ulNonPow2Conditional) c->dwTextureCaps |= 0x100;
        // Sets or clears the bit, so the setting wins whatever the template holds.
        auto set = [c](BOOL b, DWORD bit) { c->dwRasterCaps = b ? c->dwRasterCaps | bit : c->dwRasterCaps & ~bit; };
        set(s.TableFogEnable, 0x100);
        set(s.WFogEnable, 0x100000);
        set(s.ZFogEnable, 0x200000);
        if (s.VolTxEnable) c->dwTextureCaps |= 0x42000;
        if (!s.AntiAlias) c->dwRasterCaps &= ~0x1C00u;
        if (s.TCL) c->dwRasterCaps |= 0x10000;
    }
    if (!s.AGPTexture) d.dwDevCaps &= ~0x1000u;
    // The value 3 keeps the template's 0x600. Other values rebuild the mask from nothing: 1 gives
    // 0x400, 9 gives 0x500, and 0 leaves no depth at all.
    if (s.ZFormats != 3) {
        d.dwDeviceZBufferBitDepth = 0;
        if (s.ZFormats & 1) d.dwDeviceZBufferBitDepth |= 0x400;
        if (s.ZFormats & 6) d.dwDeviceZBufferBitDepth |= 0x200;
        if (s.ZFormats & 8) d.dwDeviceZBufferBitDepth |= 0x100;
    }
    g.dwNumTextureFormats = pDev->cTextureFormats;
    g.lpTextureFormats = pDev->aTextureFormat;
    if (!s.ExportWBuffer) d.dpcTriCaps.dwRasterCaps &= ~0x40000u;
    d.dwDevCaps |= 0xA8000;
    // Replaces the template's empty transform, clipping and lighting entries; dwFlags goes from
    // 0x1E3 to 0x1FF.
    if (s.TCL) {
        d.dwFlags |= 0x1C;
        d.dwDevCaps |= 0x10000;
        d.dtcTransformCaps = {8, 1};  // clipping
        d.bClipping = 1;
        d.dlcLightingCaps = {16, 7, 1, 0};  // point, spot, directional; RGB model
    }
}

// Each structure carries its size before it is passed on. Registration comes last of the calls
// that can fail, and the list template needs the client handle it yields.
BOOL bOpenQueueServer(D3DDEVICEDATA* pDev) {
    pDev->qsi.dwSize = sizeof pDev->qsi;
    if (uQSGetInterface(&pDev->qsi, QS_VERSION) != QS_OK) return FALSE;
    pDev->qsCaps.dwSize = sizeof pDev->qsCaps;
    if (pDev->qsi.pfnQueryCaps(pDev->ppdev, &pDev->qsCaps) != QS_OK) return FALSE;
    if (pDev->qsi.pfnRegisterClient(pDev->ppdev, &pDev->hClient) != QS_OK) return FALSE;
    pDev->bClientRegistered = TRUE;
    std::memset(&pDev->listTemplate, 0, sizeof pDev->listTemplate);
    pDev->listTemplate.dwSize = 64;
    pDev->listTemplate.hclient = pDev->hClient;
    return TRUE;
}

// Every device record alive, so that a context handle from outside is found before it is used.
D3DDEVICEDATA* apLive[16];

}  // namespace

// Compares the pointer without dereferencing it, so a stale handle just yields null. Slot 0 is not
// searched, and *piSlot is written only on a match.
D3DDEVICEDATA* pD3DDeviceOfContext(D3DCONTEXTDATA* ctx, ULONG* piSlot) {
    if (!ctx) return nullptr;
    for (D3DDEVICEDATA* pDev : apLive)
        for (ULONG i = 1; pDev && i < D3D_CONTEXT_SLOTS; ++i)
            if (pDev->apContext[i] == ctx) {
                *piSlot = i;
                return pDev;
            }
    return nullptr;
}

// Copies the bits rather than casting the pointer, which would break the aliasing rules;
// 0x3F800000 becomes 1.0f.
float fFloatOf(ULONG ul) {
    float f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

ULONG ulBitsOf(float f) {
    ULONG ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

// Returns 0 on success, 1 for a refused version and 2 when memory runs out.
ULONG ulD3DGetHalInfo(PDEV* ppdev, DD_HALINFO* pHalInfo, ULONG ulVersion, PVOID* ppD3DDevice, ULONG ulCaller) {
    // Accepts 0x30000 and 0x30001 only.
    if ((ulVersion & 0xFFFF0000) != 0x30000 || (ulVersion & 0xFFFF) > 1) return 1;
    auto* pDev = pD3DDevice(*ppD3DDevice);
    if (!pDev) {
        pDev = static_cast<D3DDEVICEDATA*>(pDdHslSharedMemCalloc(sizeof(D3DDEVICEDATA)));
        if (!pDev) return 2;
        for (D3DDEVICEDATA*& p : apLive)
            if (!p) {
                p = pDev;
                break;
            }
        pDev->hClient = static_cast<QS_HCLIENT>(-1);
        *ppD3DDevice = pDev;
        // Must precede vQueryAdapter, whose requests go through ppdev; the family tests below in
        // turn need its answers.
        pDev->ppdev = ppdev;
        pDev->ulCaller = ulCaller;
        vQueryAdapter(pDev);
        pDev->pszBanner = kBanner;
        vPoolInit(&pDev->vbPool, sizeof(D3DVERTEXBUFFER));
        if (pDev->ulChipFamily == 5) pDev->flChip = D3DCHIP_TCL | D3DCHIP_ZCOMPRESSION | D3DCHIP_HIERZ;
        if (pDev->ulChipFamily == 6 || pDev->ulChipFamily == 7 || pDev->ulChipFamily == 22) pDev->ulGeneration = 1;
        if (pDev->ulChipFamily == 42) pDev->flChip = D3DCHIP_TCL | D3DCHIP_ZCOMPRESSION;
    }
    pDev->iListSlot = 0;
    std::memset(pDev->aliStamp, 0, sizeof pDev->aliStamp);
    // Settings come first: the processor detection takes ForceSystem from them, and vBuildCaps
    // reads both them and the format list.
    vD3DLoadSettings(pDev);
    ulD3DDetectProcessor(pDev->aulProcessor, sizeof pDev->aulProcessor, pDev->s.ForceSystem);
    vD3DBuildFormatList(pDev);
    vBuildCaps(pDev);
    pDev->callbacks = kCallbacks;
    // Keeps the caller's structure as it arrived, before the pointers below are written into it.
    std::memcpy(&pDev->halInfo, pHalInfo, sizeof pDev->halInfo);
    // These pointers lead into the device record, so they hold only until vD3DDestroyDevice frees
    // it.
    pHalInfo->lpD3DGlobalDriverData = &pDev->global;
    pHalInfo->lpD3DHALCallbacks = &pDev->callbacks;
    // Without the heaps the buffers stay in the runtime's memory, where drawing copies from them.
    pDev->bufCallbacks = kBufCallbacks;
    pHalInfo->lpD3DBufCallbacks = pDev->s.VbDdHeapEnabled ? &pDev->bufCallbacks : nullptr;
    return 0;
}

BOOL bD3DResume(PVOID pDevice) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    if (!pDev) return FALSE;
    if (!pDev->pqsi) {
        if (!bOpenQueueServer(pDev)) return FALSE;
        // Set only after the open succeeded, so a failed resume leaves it null and the next one
        // tries again.
        pDev->pqsi = &pDev->qsi;
        pDev->pqsCaps = &pDev->qsCaps;
        pDev->pListTemplate = &pDev->listTemplate;
    }
    for (ULONG i = 1; i < D3D_CONTEXT_SLOTS; ++i) {
        D3DCONTEXTDATA* ctx = pDev->apContext[i];
        // A null pcb marks a context without hardware; D3DDrawPrimitives2 answers
        // DDERR_SURFACELOST for it until this restores the pointer.
        if (ctx && !ctx->pcb) {
            ctx->pcb = &ctx->cb;
            bGetCommandList(ctx->pcb, TRUE);
        }
    }
    pDev->ulSavedC94 = 0;
    return TRUE;
}

VOID vD3DSuspend(PVOID pDevice) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    if (!pDev) return;
    for (ULONG i = 1; i < D3D_CONTEXT_SLOTS; ++i)
        if (pDev->apContext[i]) vReleaseContextHardware(pDev, i);
}

VOID vD3DDestroyDevice(PVOID pDevice) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    if (!pDev) return;
    for (ULONG i = 1; i < D3D_CONTEXT_SLOTS; ++i)
        if (D3DCONTEXTDATA* ctx = pDev->apContext[i]) {
            // Hardware goes first, while the context's memory still exists and the queue server
            // client is still registered.
            vReleaseContextHardware(pDev, i);
            bDdHslSharedMemFree(ctx->pvScratch);
            bDdHslSharedMemFree(ctx);
        }
    vD3DFreeHandleTable(pDev);
    vD3DDestroyVertexBuffers(pDev);
    for (auto& b : pDev->aBlock) {
        bDdHslSharedMemFree(b.pRecords);
        b = {};
    }
    if (pDev->pqsi && pDev->bClientRegistered) pDev->pqsi->pfnUnregisterClient(pDev->hClient);
    // Leaves the table before the memory is freed, or a later context lookup would walk a dead
    // record.
    for (D3DDEVICEDATA*& p : apLive)
        if (p == pDev) p = nullptr;
    bDdHslSharedMemFree(pDev);
}
