// The library's entry layer: the hooks DirectDraw calls while the driver describes and enables
// itself, the device record with its translation tables and settings, and the GetDriverInfo answers.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "dx/ddguids.h"
#include "gastrel/core/debug.h"
#include "gastrel/d3d/d3d.h"
#include "gastrel/ring/qs.h"

namespace {

const char kBanner[] = "[Kel LIB=TX40D3D.LIB,6121]";
// Copied into each device record with its own size, so the record's array must have room for all
// 20 entries. The values are in groups that double, not in ascending order: 640 follows 4096.
constexpr ULONG kPitchTable[20] = {0, 64, 128, 256, 512, 1024, 2048, 4096, 640, 1280, 2560, 5120, 1600, 3200, 6400, 832, 1664, 3328, 1920, 3840};

// The records alive, so that a handle from outside is looked up, never taken on trust.
BOOL bRegisterDevice(D3DDEVICEDATA* pDev) {
    // Takes the first empty place. FALSE means that D3D_MAX_DEVICES records are alive, and the
    // caller keeps ownership of the record and has to free it.
    for (D3DDEVICEDATA*& p : gapD3DDevice)
        if (!p) return p = pDev, TRUE;
    return FALSE;
}

// The last DD_HALINFO filled: its core caps feed the DirectX 8 capability block.
DD_HALINFO gHalInfoCopy;

// Initialised by position, so the rows must keep the order of the members of D3DXLAT. Each device
// receives a full copy in vD3DInitDeviceData.
const D3DXLAT kXlat = {
    {0, 0, 1, 3, 2, 5, 6, 4, 7},
    {0, 0, 1, 2, 3, 4, 5, 3, 4},
    {0, 2, 0, 0},
    {2, 1, 2, 2},
    {4, 1, 4, 4},
    {0, 1, 1, 1},
    // colour function by D3DTOP
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 14, 0, 5, 8, 9, 10, 11, 12, 0, 13, 6, 11, 5, 0, 0, 0},
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 8, 0, 10, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {{4, 4, 4, 2}, {4, 8, 8, 2}},
    {{2, 2, 2, 1}, {2, 4, 4, 1}},
};

}  // namespace

// Owns no memory: it lists the records that ulD3DGetHalInfo made and vD3DDisableDirectDraw has not
// yet freed. An empty place is null.
D3DDEVICEDATA* gapD3DDevice[D3D_MAX_DEVICES];

D3DDEVICEDATA* pD3DDevice(PVOID pv) { return static_cast<D3DDEVICEDATA*>(pv); }

// Compares addresses only and never reads through pCtx, so a stale or invented handle simply finds
// nothing. The search starts at slot 1, so a context placed in slot 0 would not be found. piSlot
// may be null and is left unwritten when the search fails.
D3DDEVICEDATA* pD3DFindContextDevice(const D3DCONTEXTDATA* pCtx, ULONG* piSlot) {
    if (!pCtx) return nullptr;
    for (D3DDEVICEDATA* pDev : gapD3DDevice)
        for (ULONG i = 1; pDev && i < D3D_CONTEXT_SLOTS; ++i)
            if (pDev->apContext[i] == pCtx) {
                if (piSlot) *piSlot = i;
                return pDev;
            }
    return nullptr;
}

VOID vD3DInitDeviceData(D3DDEVICEDATA* pDev) {
    pDev->dwSize = D3D_DEVICE_BYTES;
    pDev->pszBanner = kBanner;
    pDev->aulXlat = kXlat;
    std::memcpy(pDev->aulPitchTable, kPitchTable, sizeof kPitchTable);
    pDev->ulHw2AndMask = 0xFFFFFFFF;
    pDev->ulHw2OrMask = 0;
    pDev->ulCullMode = D3DCULL_CCW;
    // TEXTUREMAPBLEND's stage states; the handler fills the operations and the count.
    pDev->BlendEmu.cmd.bCommand = D3DDP2OP_TEXTURESTAGESTATE;
    // The order matters to whoever fills the values later: entries 2 and 4 are the colour and
    // alpha operations of stage 0 and start as 0, while the others are final.
    const D3DHAL_DP2TEXTURESTAGESTATE kEntries[8] = {
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {2, D3DTSS_COLOROP, D3DTOP_DISABLE}, {0, D3DTSS_COLOROP, 0},
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, 0},             {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}};
    std::memcpy(pDev->BlendEmu.aEntry, kEntries, sizeof kEntries);
}

VOID vD3DReadRegistrySettings(D3DDEVICEDATA* pDev) {
    // A new setting needs one row: name, type, destination and default. The rows hold addresses
    // inside this record, so the table is built again on each call.
    const struct {
        const WCHAR* pwsz;
        ULONG ulType;
        ULONG* pul;
        ULONG ulDefault;
    } kSettings[] = {
        {u"ANTIALIAS", HSL_REG_BOOLEAN, &pDev->bAntiAlias, 0},
        {u"PALETTE", HSL_REG_BOOLEAN, &pDev->bPalette, 0},
        {u"ExportCompressedTex", HSL_REG_BOOLEAN, &pDev->bExportCompressedTex, 0},
        {u"ZBUFFERBITDEPTH", HSL_REG_DECIMAL, &pDev->ulZBufferBitDepth, 0},
        {u"DISABLESTENCIL", HSL_REG_DECIMAL, &pDev->bDisableStencil, 0},
        {u"DITHER", HSL_REG_BOOLEAN, &pDev->bDither, 1},
        {u"TableFogEnable", HSL_REG_BOOLEAN, &pDev->bTableFog, 1},
    };
    // A value is stored on both outcomes, so no setting keeps what was there before. If DITHER
    // cannot be read, bDither becomes 1; if PALETTE cannot be read, bPalette becomes 0.
    for (const auto& s : kSettings) {
        ULONG ul = 0;
        *s.pul = bDdHslQueryRegistryValue(pDev->ppdev, s.pwsz, s.ulType, &ul) ? ul : s.ulDefault;
    }
}

ULONG ulD3DGetHalInfo(PDEV* ppdev, DD_HALINFO* pHalInfo, ULONG ulVersion, PVOID* ppD3DDevice, ULONG ulReserved) {
    // Returns 1 for a version it does not serve, before anything is touched, 2 when no record can
    // be made, and 0 on success. The loop below compares the caller's old pointer with the live
    // records before releasing it, so a leftover value that matches none is ignored.
    if (ulVersion != 0x30000) return 1;
    // A further information pass replaces the record the last one made.
    for (D3DDEVICEDATA*& p : gapD3DDevice)
        if (p && p == *ppD3DDevice) vD3DDisableDirectDraw(p);
    auto* pDev = static_cast<D3DDEVICEDATA*>(pDdHslSharedMemCalloc(D3D_DEVICE_BYTES));
    if (!pDev) {
        *ppD3DDevice = nullptr;
        return 2;
    }
    if (!bRegisterDevice(pDev)) {
        bDdHslSharedMemFree(pDev);
        *ppD3DDevice = nullptr;
        return 2;
    }
    vD3DInitDeviceData(pDev);
    // Must precede vD3DReadRegistrySettings, which queries through pDev->ppdev.
    pDev->ppdev = ppdev;
    // Each limit takes a fixed amount from the largest allocation and divides the rest, rounding
    // down so that a batch fits. If M were 16384, BL_SOLID would be 16381 / 33 = 496, BL_WIRE half
    // of that, 248, and BL_LINES 16381 / 22 = 744. Clearing the low bit turns the line list limit
    // of 1487 into 1486. The subtractions are unsigned, so M has to be at least 25.
    const ULONG M = ulHSLQueryMaxPM4AllocSize(ppdev);
    pDev->ulMaxPm4Dwords = M;
    pDev->aulBatchLimit[BL_SOLID] = (M - 3) / 33;
    pDev->aulBatchLimit[BL_LINELIST_HEAD] = (M - 25) / 11;
    pDev->aulBatchLimit[BL_LINELIST_EVEN] = ((M - 25) / 11) & ~1u;
    pDev->aulBatchLimit[BL_WIRE] = ((M - 3) / 33) / 2;
    pDev->aulBatchLimit[BL_POINTS] = (M - 3) / 11;
    pDev->aulBatchLimit[BL_LINES] = (M - 3) / 22;
    pDev->aulBatchLimit[BL_STRIP] = (M - 14) / 11;
    vD3DReadRegistrySettings(pDev);

    const ULONG aulIn[4] = {16, 0x400104, 0, 0};
    ULONG aulOut[24] = {96};
    if (ulDdHslEscape(ppdev, 0x7306, sizeof aulIn, const_cast<ULONG*>(aulIn), sizeof aulOut, aulOut) == 0) {
        // The two addresses are taken only when the escape returns 0; a failure does not stop the
        // setup.
        pDev->pjMmio = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(aulOut[4]));
        pDev->ulFbBase = aulOut[6];
    }
    std::fill(std::begin(pDev->apContext), std::end(pDev->apContext), nullptr);

    pHalInfo->ddCaps.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
    pDev->HalCallbacks.dwSize = sizeof(D3DHAL_CALLBACKS);
    pDev->HalCallbacks.ContextCreate = ContextCreate;
    pDev->HalCallbacks.ContextDestroy = ContextDestroy;
    // This pointer and the one to GlobalData lead into the device record, so they hold only until
    // vD3DDisableDirectDraw frees it.
    pHalInfo->lpD3DHALCallbacks = &pDev->HalCallbacks;
    vD3DFillGlobalDriverData(pDev);
    pHalInfo->lpD3DGlobalDriverData = &pDev->GlobalData;
    pHalInfo->dwFlags |= DDHALINFO_GETDRIVERINFO2;
    // Copied after the last change to the structure, so that the copy includes the caps and flags
    // set above. The pointers inside are copied as they are and still refer to this device.
    gHalInfoCopy = *pHalInfo;

    // A null cursor marks the device as described but not yet enabled; bD3DEnableDirectDraw tests
    // exactly this.
    pDev->pPm4Cursor = nullptr;
    pDev->ulHookArg = ulReserved;
    *ppD3DDevice = pDev;
    return 0;
}

BOOL bD3DEnableDirectDraw(PVOID pD3DDevice) {
    // The scope operator is needed because the parameter has the same name as the conversion
    // function and hides it.
    D3DDEVICEDATA* pDev = ::pD3DDevice(pD3DDevice);
    if (!pDev) return FALSE;
    // A second call changes nothing. The cursor is allocated after the last step that can fail
    // before it, so after a failure it is still null and the next call starts again from the
    // beginning.
    if (pDev->pPm4Cursor) return TRUE;
    std::memset(&pDev->QsInterface, 0, sizeof pDev->QsInterface);
    pDev->QsInterface.dwSize = sizeof pDev->QsInterface;
    pDev->pQsInterface = &pDev->QsInterface;
    if (uQSGetInterface(pDev->pQsInterface, QS_INTERFACE_VERSION) != 0) return FALSE;
    std::memset(&pDev->QsCaps, 0, sizeof pDev->QsCaps);
    pDev->QsCaps.dwSize = sizeof pDev->QsCaps;
    pDev->pQsCaps = &pDev->QsCaps;
    if (!pDev->QsInterface.pfnQueryCaps || pDev->QsInterface.pfnQueryCaps(pDev->ppdev, pDev->pQsCaps) != 0) return FALSE;
    // Only the low 16 bits count. 0x7E01 to 0x7E1E give class 1, 0x7E1F to 0x7E24 class 2, and
    // other values class 0; 0x7E20, for example, is class 2. The class also decides whether
    // DrawPrimitives2 may start with the affine walker.
    const ULONG ulId = pDev->QsCaps.ulDeviceId & 0xFFFF;
    pDev->ulChipClass = ulId >= 0x7E01 && ulId <= 0x7E1E ? 1 : ulId >= 0x7E1F && ulId <= 0x7E24 ? 2 : 0;
    pDev->pPm4Cursor = static_cast<D3DPM4CURSOR*>(pDdHslSharedMemCalloc(sizeof(D3DPM4CURSOR)));
    if (!pDev->pPm4Cursor) return FALSE;
    // Changed in place, because the runtime was given a pointer to this block before the chip
    // class was known. The bits are added to the caps filled earlier.
    D3DDEVICEDESC_V1& caps = pDev->GlobalData.hwCaps;
    if (pDev->ulChipClass) {
        caps.dpcLineCaps.dwTextureAddressCaps |= 0x2;
        caps.dpcTriCaps.dwTextureAddressCaps |= 0x2;
    }
    if (pDev->ulChipClass == 2) {
        caps.dpcLineCaps.dwRasterCaps |= 0x20000;
        caps.dpcTriCaps.dwRasterCaps |= 0x20000;
    }
    // The compressed formats add five to the count and the palette setting adds one: 7, 8, 12 or
    // 13. The call after this must be given the same condition, or count and table would disagree.
    if (pDev->ulChipClass && pDev->bExportCompressedTex) {
        pDev->GlobalData.dwNumTextureFormats = pDev->bPalette ? 13 : 12;
    } else {
        pDev->GlobalData.dwNumTextureFormats = pDev->bPalette ? 8 : 7;
    }
    vD3DFillTextureFormats(pDev->ulChipClass && pDev->bExportCompressedTex);
    return TRUE;
}

// Takes the record apart in order: contexts, then DirectDraw locals, then the cursor, then the
// entry in gapD3DDevice, and the record itself last. The entry goes before the memory does, since
// pD3DFindContextDevice reads every record that is listed.
VOID vD3DDisableDirectDraw(PVOID pD3DDevice) {
    D3DDEVICEDATA* pDev = ::pD3DDevice(pD3DDevice);
    if (!pDev) return;
    // Contexts the runtime left behind go with the record.
    for (ULONG i = 1; i < D3D_CONTEXT_SLOTS; ++i)
        if (pDev->apContext[i]) {
            // Uses the ordinary destroy path, with the context pointer as the handle, so a
            // leftover context is treated like one the runtime closes itself.
            D3DHAL_CONTEXTDESTROYDATA dd = {reinterpret_cast<ULONG_PTR>(pDev->apContext[i]), 0};
            ContextDestroy(&dd);
        }
    if (pDev->pHandleTable) {
        // The last local's release frees the table itself.
        for (ULONG i = 1; pDev->pHandleTable && i < D3D_HANDLE_PAIRS; ++i)
            if (pDev->pHandleTable->aPair[i].pDdLcl) {
                DD_DESTROYDDLOCALDATA dl = {0, pDev->pHandleTable->aPair[i].pDdLcl, 0};
                DestroyDDLocal(&dl);
            }
    }
    if (pDev->pPm4Cursor) bDdHslSharedMemFree(pDev->pPm4Cursor);
    for (D3DDEVICEDATA*& p : gapD3DDevice)
        if (p == pDev) p = nullptr;
    bDdHslSharedMemFree(pDev);
}

namespace {

// Copies an answer block: the smaller of the two sizes written, the block's size reported.
void vAnswer(DD_GETDRIVERINFODATA* lpData, const void* pv, DWORD cj) {
    // A caller with room for 40 bytes asking for a block of 60 gets the first 40 and a reported
    // size of 60, and so can tell that the answer was cut short.
    std::memcpy(lpData->lpvData, pv, std::min<DWORD>(lpData->dwExpectedSize, cj));
    lpData->dwActualSize = cj;
    lpData->ddRVal = DD_OK;
}

// FALSE means that the block is not a request of this kind. TRUE means that it was answered, which
// includes the refusal in ddRVal for an unknown type or format.
BOOL bAnswerInfo2(D3DDEVICEDATA* pDev, DD_GETDRIVERINFODATA* lpData) {
    // The header is the caller's block: read it only when the block holds it.
    if (!lpData->lpvData || lpData->dwExpectedSize < sizeof(DD_GETDRIVERINFO2DATA)) return FALSE;
    DD_GETDRIVERINFO2DATA gdi2;
    // Copied out first because request and answer share the same memory: vAnswer overwrites the
    // header that gdi2 still has to supply.
    std::memcpy(&gdi2, lpData->lpvData, sizeof gdi2);
    if (gdi2.dwMagic != D3DGDI2_MAGIC) return FALSE;
    switch (gdi2.dwType) {
    case D3DGDI2_TYPE_GETD3DCAPS8: {
        D3DCAPS8 caps;
        vD3DFillCaps8(pDev, &caps);
        vAnswer(lpData, &caps, sizeof caps);
        return TRUE;
    }
    case D3DGDI2_TYPE_GETFORMATCOUNT: {
        DD_GETFORMATCOUNTDATA fc = {gdi2, ulD3DFormatCount8(pDev), 0};
        vAnswer(lpData, &fc, sizeof fc);
        return TRUE;
    }
    case D3DGDI2_TYPE_GETFORMAT: {
        // The index lies between the header and the format, so the block must reach at least to
        // the format member before the index can be read.
        if (lpData->dwExpectedSize < offsetof(DD_GETFORMATDATA, format)) break;
        DD_GETFORMATDATA fd;
        std::memset(&fd, 0, sizeof fd);
        // Takes over the header and index from the request, so the answer repeats them in front of
        // the format; the rest stays zero until bD3DFormat8 fills it.
        std::memcpy(&fd, lpData->lpvData, offsetof(DD_GETFORMATDATA, format));
        // An index past the table is no format of this device.
        if (fd.dwFormatIndex >= ulD3DFormatCount8(pDev) || !bD3DFormat8(fd.dwFormatIndex, &fd.format)) break;
        vAnswer(lpData, &fd, sizeof fd);
        return TRUE;
    }
    default: break;
    }
    lpData->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    return TRUE;
}

}  // namespace

// Compares the GUID with those served here. FALSE leaves lpData untouched and tells the caller
// that the request was not recognised.
BOOL bD3DGetDriverInfo(PVOID pD3DDevice, DD_GETDRIVERINFODATA* lpData) {
    D3DDEVICEDATA* pDev = ::pD3DDevice(pD3DDevice);
    if (!pDev || !lpData || !lpData->lpvData) return FALSE;
    const GUID& g = lpData->guidInfo;
    if (g == GUID_D3DCallbacks3) {
        // The flag bits and the pointers belong together: the two null entries have no bit set.
        // This is how the runtime learns of DrawPrimitives2.
        D3DHAL_CALLBACKS3 cb3 = {sizeof cb3, D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE | D3DHAL3_CB32_DRAWPRIMITIVES2, nullptr,
                                 nullptr, ValidateTextureStageState, DrawPrimitives2};
        vAnswer(lpData, &cb3, sizeof cb3);
        return TRUE;
    }
    if (g == GUID_D3DExtendedCaps) {
        D3DHAL_D3DEXTENDEDCAPS ec;
        vD3DFillExtendedCaps(pDev, &ec);
        vAnswer(lpData, &ec, sizeof ec);
        return TRUE;
    }
    if (g == GUID_ZPixelFormats) {
        // Room for a 4-byte part and three formats. The fill function returns the bytes it used,
        // and that becomes the reported size, so a fourth format needs a larger array.
        BYTE aj[4 + 3 * sizeof(DDPIXELFORMAT)];
        vAnswer(lpData, aj, ulD3DFillZPixelFormats(pDev, aj));
        return TRUE;
    }
    if (g == GUID_D3DParseUnknownCommandCallback) {
        // Here the data runs the other way: lpvData is itself the runtime's function, not a buffer
        // to fill. It is kept for step, which calls it on commands it does not handle.
        pDev->pfnParseUnknownCommand = lpData->lpvData;
        lpData->ddRVal = DD_OK;
        return TRUE;
    }
    if (g == GUID_Miscellaneous2Callbacks) {
        // The size inside the block is limited to what the caller can take, so it describes the
        // bytes delivered, while vAnswer still reports the full size.
        DD_MISCELLANEOUS2CALLBACKS m2 = {std::min<DWORD>(lpData->dwExpectedSize, sizeof m2),
                                         DDHAL_MISC2CB32_CREATESURFACEEX | DDHAL_MISC2CB32_GETDRIVERSTATE | DDHAL_MISC2CB32_DESTROYDDLOCAL,
                                         nullptr, CreateSurfaceEx, GetDriverState, DestroyDDLocal};
        vAnswer(lpData, &m2, sizeof m2);
        return TRUE;
    }
    if (g == GUID_GetDriverInfo2) return bAnswerInfo2(pDev, lpData);
    return FALSE;
}

// Points at one static block shared by all devices. It is all zero until ulD3DGetHalInfo first
// succeeds, and each later success overwrites it.
const DD_HALINFO* pD3DHalInfoCopy() { return &gHalInfoCopy; }
