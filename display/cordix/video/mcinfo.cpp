// Handing out the motion-compensation callbacks, and the questions a decoder asks before it is made:
// GUIDs, the uncompressed format, the compressed buffers and the scratch memory.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "cordix/video/mocomp.h"
#include "dx/ddvideo.h"

// Tells a decoder what the driver offers before one is created. bDdMoCompGetDriverInfo hands out
// the callback table unless the DXVA setting is 0, and the callbacks then report GUIDs, formats,
// buffer sizes and scratch memory. The sizes come from kaShapes scaled by the macroblock count;
// DdRenderMoComp uses the same cjMoCompBuffer for its bounds check, so what is asked for and what
// is accepted stay equal.
ULONG gflMoCompLocks;
// Holds zeros until bDdMoCompGetDriverInfo has handed out the callbacks and filled it.
BYTE gajPixelReverse[256];

namespace {

const GUID* const kapGuids[2] = {&DXVA_ModeMPEG2_C, &DXVA_ModeMPEG2_D};

// Bytes of each compressed buffer in units of the macroblock count, or fixed.
struct BUFFSHAPE {
    // A nonzero cjPerMacroblock takes precedence: size and height are then computed, and cyFixed
    // and cjFixed are ignored.
    ULONG cBuffers, cx, cyFixed, cjPerMacroblock, cjFixed;
};
// Indexed by the DXVA buffer type, so the order of the rows matters. A row of zeros is a type for
// which no buffers are requested.
constexpr BUFFSHAPE kaShapes[DXVA_NUM_TYPES_COMP_BUFFERS] = {
    {0, 0, 0, 0, 0},       {1, 1024, 1, 0, 44},    {1, 1024, 0, 32, 0},     {1, 1024, 0, 4608, 0},
    {0, 0, 0, 0, 0},       {0, 0, 0, 0, 0},        {0, 0, 0, 0, 0},         {0, 0, 0, 0, 0},
    {1, 1, 16, 0, 64},     {0, 0, 0, 0, 0},        {1, 48, 575, 0, 110400}, {1, 1, 6, 0, 22},
    {1, 1024, 13, 0, 53220}, {1, 1, 19, 0, 76},    {0, 0, 0, 0, 0},         {1, 1024, 0, 386, 0},
};

// Each entry is its index with the four 2-bit pixels in reverse order: 0x1B (0, 1, 2, 3) maps to
// 0xE4 (3, 2, 1, 0).
VOID vBuildPixelReverse() {
    for (ULONG b = 0; b < 256; ++b)
        gajPixelReverse[b] = static_cast<BYTE>((b >> 6 & 3) | (b >> 2 & 0xC) | (b << 2 & 0x30) | (b << 6 & 0xC0));
}

}  // namespace

ULONG uQueryVideoSetting(PDEV* ppdev, const WCHAR* pwszName, ULONG ulDefault) {
    ULONG ul = 0;
    // The default serves only when the query fails; a stored 0 is returned as 0.
    return bDdHslQueryRegistryValue(ppdev, pwszName, HSL_REG_DECIMAL, &ul) ? ul : ulDefault;
}

BOOL bIsMoCompGuid(const GUID* pGuid) {
    return pGuid && std::any_of(std::begin(kapGuids), std::end(kapGuids),
                                [pGuid](const GUID* g) { return std::memcmp(g, pGuid, sizeof *g) == 0; });
}

// Partial macroblocks round up: 720 x 570 counts as 45 x 36 = 1620. A zero size or a count above
// the limit yields the limit, so buffers are never sized from nothing. The 64-bit sums keep huge
// sizes from wrapping.
ULONG cMoCompMacroblocks(DWORD dwWidth, DWORD dwHeight) {
    const ULONGLONG c = ULONGLONG((dwWidth + 15ull) / 16) * ((dwHeight + 15ull) / 16);
    return c == 0 || c > MOCOMP_MAX_MACROBLOCKS ? MOCOMP_MAX_MACROBLOCKS : static_cast<ULONG>(c);
}

ULONG cjMoCompBuffer(ULONG iType, DWORD dwWidth, DWORD dwHeight) {
    // A type beyond the table gets size 0 rather than a read past its end.
    if (iType >= DXVA_NUM_TYPES_COMP_BUFFERS) return 0;
    const BUFFSHAPE& s = kaShapes[iType];
    return s.cjPerMacroblock ? s.cjPerMacroblock * cMoCompMacroblocks(dwWidth, dwHeight) : s.cjFixed;
}

BOOL bDdMoCompGetDriverInfo(DD_GETDRIVERINFODATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->dhpdev);
    if (uQueryVideoSetting(ppdev, u"DXVA", 1) == 0) {
        // TRUE is returned here as well; the refusal travels in ddRVal.
        lpData->ddRVal = DDERR_CURRENTLYNOTAVAIL;
        return TRUE;
    }
    DD_MOTIONCOMPCALLBACKS mc{};
    mc.GetMoCompGuids = DdGetMoCompGuids;
    mc.GetMoCompFormats = DdGetMoCompFormats;
    mc.CreateMoComp = DdCreateMoComp;
    mc.GetMoCompBuffInfo = DdGetMoCompBuffInfo;
    mc.GetInternalMoCompInfo = DdGetInternalMoCompInfo;
    mc.BeginMoCompFrame = DdBeginMoCompFrame;
    mc.EndMoCompFrame = DdEndMoCompFrame;
    mc.RenderMoComp = DdRenderMoComp;
    mc.QueryMoCompStatus = DdQueryMoCompStatus;
    mc.DestroyMoComp = DdDestroyMoComp;
    vMoCompHandOut(lpData, uQueryVideoSetting(ppdev, u"DXVA_USE_IMC4", 0) != 0, mc);
    vBuildPixelReverse();
    return TRUE;
}

DWORD APIENTRY DdGetMoCompGuids(DD_GETMOCOMPGUIDSDATA* lpData) { return dwMoCompGuids(lpData, kapGuids, 2); }

DWORD APIENTRY DdGetMoCompFormats(DD_GETMOCOMPFORMATSDATA* lpData) { return dwMoCompFormats(lpData); }

DWORD APIENTRY DdGetMoCompBuffInfo(DD_GETMOCOMPCOMPBUFFDATA* lpData) {
    lpData->ddRVal = DD_OK;
    if (!bIsMoCompGuid(lpData->lpGuid)) return DDHAL_DRIVER_HANDLED;
    if (!bMoCompBuffInfoList(lpData)) return DDHAL_DRIVER_HANDLED;
    const ULONG cMB = cMoCompMacroblocks(lpData->dwWidth, lpData->dwHeight);
    for (ULONG i = 0; i < DXVA_NUM_TYPES_COMP_BUFFERS; ++i) {
        DDMCCOMPBUFFERINFO& b = lpData->lpCompBuffInfo[i];
        const BUFFSHAPE& s = kaShapes[i];
        std::memset(&b, 0, sizeof b);
        b.dwSize = sizeof b;
        b.dwNumCompBuffers = s.cBuffers;
        b.dwWidthToCreate = s.cx;
        b.dwBytesToAllocate = cjMoCompBuffer(i, lpData->dwWidth, lpData->dwHeight);
        // The surface is described as 1024 pixels of 4 bytes, so a row holds 4096 bytes and the
        // height rounds up. 1620 macroblocks of 32 bytes are 51840 bytes, which takes 13 rows.
        b.dwHeightToCreate = s.cjPerMacroblock ? (s.cjPerMacroblock * cMB + 4095) / 4096 : s.cyFixed;
        b.ddCompCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        b.ddPixelFormat.dwSize = sizeof b.ddPixelFormat;
        b.ddPixelFormat.dwFlags = DDPF_RGB;
        b.ddPixelFormat.dwRGBBitCount = 32;
        b.ddPixelFormat.dwRBitMask = 0x00FF0000;
        b.ddPixelFormat.dwGBitMask = 0x0000FF00;
        b.ddPixelFormat.dwBBitMask = 0x000000FF;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetInternalMoCompInfo(DD_GETINTERNALMOCOMPDATA* lpData) {
    // The driver asks the runtime for no scratch memory.
    lpData->dwScratchMemAlloc = 0;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
