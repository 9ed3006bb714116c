/*
 * Runs a 32 bpp display out of an engine bitmap, reached through the function table that
 * EnableDriver hands to the engine. EnablePDEV asks the miniport for the screen size and builds
 * the PDEV, whose address comes back as the device handle in the later calls and ties them
 * together. CompletePDEV must store the engine's handle before EnableSurface sets the mode and
 * associates the bitmap with it. RealizeBrush turns a pattern into display pixels, which BitBlt
 * then tiles straight into the bitmap's memory. Teardown runs DisableSurface before DisablePDEV,
 * because the latter frees the PDEV that the former reads.
 */
#include "fixture_driver.h"

#include <cstring>

namespace fixture {
namespace {

DHPDEV APIENTRY EnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                           DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
    // Undersized buffers and other depths are refused before anything is allocated, so this exit
    // has nothing to undo.
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO) || pdm->dmBitsPerPel != 32) return nullptr;
    LONG size[2] = {};
    DWORD returned = 0;
    // EngDeviceIoControl returns zero on success, hence nonzero counts as failure; a reply of
    // other than 8 bytes is refused too, as the size would be incomplete.
    if (EngDeviceIoControl(hDriver, kQueryMode, nullptr, 0, size, sizeof size, &returned) || returned != sizeof size)
        return nullptr;
    // Zeroed memory gives hsurf, owns_display and both counters their starting values; nothing
    // else sets them here.
    auto* ppdev = static_cast<PDEV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(PDEV), kTag));
    if (!ppdev) return nullptr;
    ppdev->hDriver = hDriver;
    ppdev->cx = size[0];
    ppdev->cy = size[1];
    ppdev->hpal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF0000, 0xFF00, 0xFF);
    if (!ppdev->hpal) {
        EngFreeMem(ppdev);
        return nullptr;
    }
    auto* gdi = reinterpret_cast<GDIINFO*>(pdevcaps);
    gdi->ulVersion = GDI_DRIVER_VERSION;
    gdi->ulTechnology = DT_RASDISPLAY;
    gdi->ulHorzRes = ppdev->cx;
    gdi->ulVertRes = ppdev->cy;
    gdi->cBitsPixel = 32;
    gdi->cPlanes = 1;
    gdi->xStyleStep = gdi->yStyleStep = 1;
    gdi->denStyleStep = 3;
    pdi->flGraphicsCaps = GCAPS_OPAQUERECT;
    pdi->iDitherFormat = BMF_32BPP;
    pdi->hpalDefault = ppdev->hpal;
    // The mode is written back with the miniport's size, which replaces whatever width and height
    // were asked for.
    pdm->dmPelsWidth = ppdev->cx;
    pdm->dmPelsHeight = ppdev->cy;
    return reinterpret_cast<DHPDEV>(ppdev);
}

VOID APIENTRY CompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<PDEV*>(dhpdev)->hdev = hdev; }

VOID APIENTRY DisablePDEV(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    EngDeletePalette(ppdev->hpal);
    EngFreeMem(ppdev);
}

// Also used by AssertMode to bring the mode back, so it depends on nothing but the PDEV. It turns
// the zero-on-success result into TRUE.
BOOL set_mode(PDEV* ppdev) {
    ULONG mode[3] = {ULONG(ppdev->cx), ULONG(ppdev->cy), 32};
    DWORD returned;
    return EngDeviceIoControl(ppdev->hDriver, kSetMode, mode, sizeof mode, nullptr, 0, &returned) == 0;
}

HSURF APIENTRY EnableSurface(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!set_mode(ppdev)) return nullptr;
    // Zero stride and null bits leave row layout and memory to the engine; BMF_TOPDOWN puts row 0
    // first.
    HSURF hsurf = reinterpret_cast<HSURF>(EngCreateBitmap({ppdev->cx, ppdev->cy}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    if (!hsurf) return nullptr;
    // HOOK_BITBLT routes blits on this surface to BitBlt below. If the association fails, the
    // bitmap has to be deleted here, since its handle is not stored yet.
    if (!EngAssociateSurface(hsurf, ppdev->hdev, HOOK_BITBLT)) {
        EngDeleteSurface(hsurf);
        return nullptr;
    }
    ppdev->hsurf = hsurf;
    ppdev->owns_display = true;
    return hsurf;
}

VOID APIENTRY DisableSurface(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    EngDeleteSurface(ppdev->hsurf);
    ppdev->hsurf = nullptr;
}

BOOL APIENTRY AssertMode(DHPDEV dhpdev, BOOL bEnable) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    DWORD returned;
    // Enabling sends the full mode again, disabling resets the device; owns_display changes only
    // when the request succeeded.
    BOOL ok = bEnable ? set_mode(ppdev)
                      : EngDeviceIoControl(ppdev->hDriver, kResetDevice, nullptr, 0, nullptr, 0, &returned) == 0;
    if (ok) ppdev->owns_display = bEnable;
    return ok;
}

BOOL APIENTRY RealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG) {
    auto* ppdev = reinterpret_cast<PDEV*>(psoTarget->dhpdev);
    if (!psoPattern || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8 ||
        psoPattern->iBitmapFormat != BMF_8BPP)
        return FALSE;
    auto* rb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(RBRUSH)));
    if (!rb) return FALSE;
    for (int y = 0; y < 8; ++y) {
        // lDelta is signed, so stepping from pvScan0 also works for a pattern stored bottom-up.
        const BYTE* row = static_cast<const BYTE*>(psoPattern->pvScan0) + y * psoPattern->lDelta;
        // Each palette index is translated once here, so BitBlt can copy pixels without a
        // translation. Column 3 of row 2 lands in pattern[19].
        for (int x = 0; x < 8; ++x) rb->pattern[y * 8 + x] = XLATEOBJ_iXlate(pxlo, row[x]);
    }
    ++ppdev->realizations;
    return TRUE;
}

BOOL APIENTRY BitBlt(SURFOBJ* psoTrg, SURFOBJ*, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclTrg, POINTL*, POINTL*,
                     BRUSHOBJ* pbo, POINTL*, ROP4 rop4) {
    // 0xF0F0 is PATCOPY for both foreground and background; returning FALSE for other operations
    // leaves them undone.
    if (rop4 != 0xF0F0 || !pbo) return FALSE;
    auto* ppdev = reinterpret_cast<PDEV*>(psoTrg->dhpdev);
    // A solid colour of 0xFFFFFFFF marks a brush that needs a realization; the engine calls
    // RealizeBrush for it if none exists yet, and a null result means that failed.
    const RBRUSH* rb = pbo->iSolidColor == 0xFFFFFFFF ? static_cast<RBRUSH*>(BRUSHOBJ_pvGetRbrush(pbo)) : nullptr;
    if (pbo->iSolidColor == 0xFFFFFFFF && !rb) return FALSE;
    ++ppdev->blits;
    // Matches the layout CLIPOBJ_bEnum writes: a count, then rectangles. At 4 + 4 * 16 = 68 bytes
    // it takes up to four per call.
    struct {
        ULONG c;
        RECTL arcl[4];
    } batch;
    // Intersects with the target first, because clip rectangles may reach beyond it; an empty
    // intersection draws nothing. The pattern is anchored to the surface origin: the pixel at x
    // 13, y 10 uses entry 2 * 8 + 5 = 21.
    auto fill = [&](const RECTL& r) {
        const LONG left = r.left > prclTrg->left ? r.left : prclTrg->left;
        const LONG right = r.right < prclTrg->right ? r.right : prclTrg->right;
        const LONG top = r.top > prclTrg->top ? r.top : prclTrg->top;
        const LONG bottom = r.bottom < prclTrg->bottom ? r.bottom : prclTrg->bottom;
        for (LONG y = top; y < bottom; ++y) {
            auto* row = reinterpret_cast<ULONG*>(static_cast<BYTE*>(psoTrg->pvScan0) + y * psoTrg->lDelta);
            for (LONG x = left; x < right; ++x) row[x] = rb ? rb->pattern[(y & 7) * 8 + (x & 7)] : pbo->iSolidColor;
        }
    };
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        fill(*prclTrg);
    } else if (pco->iDComplexity == DC_RECT) {
        fill(pco->rclBounds);
    } else {
        CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
        BOOL more;
        // The last batch arrives together with FALSE, so it must be drawn before the result is
        // tested. Five rectangles come as four with TRUE, then one with FALSE.
        do {
            more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
            for (ULONG i = 0; i < batch.c; ++i) fill(batch.arcl[i]);
        } while (more);
    }
    return TRUE;
}

// Each entry pairs an index with its function, so the order of rows carries no meaning. A new
// entry point needs a row here to be called; the count in EnableDriver follows from the array
// size.
DRVFN g_table[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(EnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(CompletePDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(DisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(EnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(DisableSurface)},
    {INDEX_DrvAssertMode, reinterpret_cast<PFN>(AssertMode)},
    {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(RealizeBrush)},
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(BitBlt)},
};

}  // namespace

BOOL APIENTRY EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    if (cj >= 4) pded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01;
    // An engine older than this interface version is refused before it receives the table.
    if (pded->iDriverVersion > iEngineVersion) return FALSE;
    if (cj >= 8) pded->c = sizeof g_table / sizeof g_table[0];
    if (cj >= 12) pded->pdrvfn = g_table;
    return TRUE;
}

}  // namespace fixture
