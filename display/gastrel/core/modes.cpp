// The chip's identification, switches, pools and watermarks from the miniport, the mode list and the
// mode check that fills the engine's GDIINFO and DEVINFO.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "sharedcore/devcaps.h"
#include "sharedcore/miniport.h"

namespace {

// Pool words: flags (top bit: initialised), size in bytes, head of the free blocks, base address.
enum { POOL_FLAGS = 0, POOL_SIZE = 1, POOL_FREE = 2, POOL_BASE = 3 };
constexpr ULONG kPoolReady = 0x80000000;

// One pixel format: depth, engine bitmap format, bytes per pixel and the colour masks, which are
// zero for the indexed 8 bpp row.
struct DEPTH {
    ULONG cBpp, iFormat, cjPel, flRed, flGreen, flBlue;
};
// The order matters: bValidateAcceleratorMode picks rows 1 (5-5-5) and 2 (5-6-5) by index.
const DEPTH kDepths[] = {
    {8, BMF_8BPP, 1, 0, 0, 0},
    {15, BMF_16BPP, 2, 0x7C00, 0x3E0, 0x1F},
    {16, BMF_16BPP, 2, 0xF800, 0x7E0, 0x1F},
    {24, BMF_24BPP, 3, 0xFF0000, 0xFF00, 0xFF},
    {32, BMF_32BPP, 4, 0xFF0000, 0xFF00, 0xFF},
};

}  // namespace

BOOL DetectAccelerator(HANDLE hDriver, PDEV* ppdev) {
    // Without a device record this only probes for the chip; with one, the identification goes to
    // the fields whose addresses are passed.
    if (!ppdev) return bDetectAccelerator(hDriver, nullptr);
    const ACCELERATORFIELDS f = {&ppdev->ulAsicFamily,  &ppdev->ulPciDeviceId, &ppdev->ulRevisionId,
                                 &ppdev->ulMemoryType,  &ppdev->ulMiniportInfo7, &ppdev->flAsicCaps,
                                 &ppdev->flAsicCaps2, &ppdev->ulPageSize};
    return bDetectAccelerator(hDriver, &f);
}

BOOL bInitDisableFlags(PDEV* ppdev) {
    FLONG* const apfl[4] = {&ppdev->flDisable, &ppdev->flDisable2, &ppdev->flMiniportCaps, &ppdev->flMiniportCaps2};
    // flStatus goes in by value, so it must already hold what the shared code should see; the four
    // switch words are passed by address.
    return bStoreDisableFlags(ppdev->hDriver, ppdev->flStatus, apfl);
}

// The pool's memory starts as one free block: its size, then the next free block (none).
BOOL bInitMemPool(PDEV*, ULONG* pPool) {
    if (!pPool) return FALSE;
    // A pool already marked ready is left alone, since resetting its free list would hand out
    // blocks that are in use.
    if (pPool[POOL_FLAGS] & kPoolReady) return TRUE;
    auto* pBlock = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pPool[POOL_BASE]));
    // The free block's header takes two words, so a pool under 8 bytes could not hold even that.
    if (!pBlock || pPool[POOL_SIZE] < 8) return FALSE;
    pBlock[0] = pPool[POOL_SIZE];
    pBlock[1] = 0;
    pPool[POOL_FREE] = pPool[POOL_BASE];
    pPool[POOL_FLAGS] |= kPoolReady;
    // A mismatch is only reported; the pool still counts as initialised.
    if (pBlock[0] != pPool[POOL_SIZE]) vDebugPrint(DL_FAIL, "MEMHEAP - Inconsistent data during pool initialization");
    return TRUE;
}

BOOL TorkLocalGetAllPools(PDEV* ppdev) {
    ULONG aulPools[5] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_POOLS, nullptr, 0, aulPools, sizeof aulPools)) {
        vDebugPrint(DA_CORE | DL_DECISION, "TorkLocalGetAllPools - ioctl failed");
        return FALSE;
    }
    // All five pools must initialise before any pointer reaches apPool. After a failure the
    // earlier pools keep their ready bit, so a retry passes over them.
    for (ULONG a : aulPools)
        if (!bInitMemPool(ppdev, reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(a)))) {
            vDebugPrint(DA_CORE | DL_DECISION, "TorkLocalGetAllPools - could not init?");
            return FALSE;
        }
    for (int i = 0; i < 5; ++i) ppdev->apPool[i] = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(aulPools[i]));
    return TRUE;
}

BOOL bRetrieveWaterMarks(PDEV* ppdev) {
    ULONG w[11] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_WATERMARKS, nullptr, 0, w, sizeof w)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bRetrieveWaterMarks - failed to get watermarks");
        return FALSE;
    }
    // Both requests come before the first store, so a failure of either leaves the device record
    // unchanged.
    ULONG aulControl[14] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_CONTROL_DATA, nullptr, 0, aulControl, sizeof aulControl)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bRetrieveWaterMarks - failed to get control data");
        return FALSE;
    }
    // Bit 12 is dropped, then the size is capped at 512K: 0x21000 becomes 0x20000, while 0x91000
    // becomes 0x90000 and is cut to 0x80000.
    ULONG ulBlock = w[0] & ~0x1000u;
    ppdev->ulDmaBlockSize = ulBlock > 0x80000 ? 0x80000 : ulBlock;
    // Values up to 32 are kept; 33 and above become 2.
    ppdev->ulWatermark3 = w[3] > 32 ? 2 : w[3];
    ppdev->ulCmdBufferLimit = w[4];
    ppdev->ulWatermark8 = w[8];
    return TRUE;
}

ULONG GetAcceleratorModes(HANDLE hDriver, MODE_ENTRY** ppModes, ULONG* pcjEntry) {
    // The same depths as in kDepths. A depth listed here but missing there would be offered and
    // then refused by bValidateAcceleratorMode; the count passed below must match too.
    static const ULONG kacBpp[] = {8, 15, 16, 24, 32};
    return ulFetchModeList(hDriver, ppModes, pcjEntry, kacBpp, 5);
}

BOOL bValidateAcceleratorMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm) {
    ULONG aulMode[5] = {0, pdm->dmPelsWidth, pdm->dmPelsHeight, pdm->dmBitsPerPel, pdm->dmDisplayFrequency};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_VALIDATE_MODE, aulMode, sizeof aulMode, nullptr, 0)) {
        // When the requested mode is refused, the miniport's own mode overwrites aulMode. The code
        // below therefore reads aulMode and not pdm, which is updated to the mode really used.
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_OWN_MODE, nullptr, 0, aulMode, sizeof aulMode)) {
            vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - mode validation failed");
            return FALSE;
        }
        if (!(aulMode[1] | aulMode[2] | aulMode[3] | aulMode[4])) {
            vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - Bogus mode requested");
            return FALSE;
        }
    }
    ULONG cx = aulMode[1], cy = aulMode[2], cBpp = aulMode[3], ulRefresh = aulMode[4];
    // A depth without a pixel size, or a screen whose bytes do not fit in 32 bits, cannot be set up.
    BOOL bKnown = FALSE;
    for (const DEPTH& d : kDepths) bKnown |= d.cBpp == cBpp;
    // Four bytes per pixel are assumed at every depth, and the product is formed in 64 bits.
    // 16384x16384 gives 0x40000000 and passes; 32768x16384 gives 0x80000000 and is refused.
    if (!bKnown || cx == 0 || cy == 0 || ULONGLONG{cx} * cy * 4 > 0x7FFFFFFF) {
        vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - Bogus mode requested");
        return FALSE;
    }
    RECTL rcl = {0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)};
    if (bRotationOn(ppdev)) {
        if (cBpp == 8 || cBpp == 24) {
            vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - bpp not supported in rotation!");
            return FALSE;
        }
        if (!bInitRotationFunctions(ppdev->hDriver, &ppdev->RotationInfo, 1)) {
            vDebugPrint(1, "bValidateAcceleratorMode - failed rotation mode init!");
            return FALSE;
        }
        // The function pointer is filled in by bInitRotationFunctions, so that call has to come
        // first.
        ppdev->RotationInfo.pfRotateRect(static_cast<LONG>(cx), static_cast<LONG>(cy), &rcl);
    }
    // The engine gets the rotated size, while rclScreen keeps the chip's: under a quarter turn
    // 1024x768 is reported as 768x1024.
    pdm->dmPelsWidth = static_cast<DWORD>(rcl.right);
    pdm->dmPelsHeight = static_cast<DWORD>(rcl.bottom);
    pdm->dmBitsPerPel = cBpp;
    pdm->dmDisplayFrequency = ulRefresh;
    ppdev->rclScreen = {0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)};
    ppdev->ulRefreshRate = ulRefresh;

    if (cBpp == 15) ppdev->flDisable2 |= DIS2_555;
    const DEPTH* pd = nullptr;
    for (const DEPTH& d : kDepths)
        if (d.cBpp == cBpp) pd = &d;
    // Depth 15 moves to the 16 bpp row, then DIS2_555 swaps in a copy of the 5-5-5 row with its
    // depth changed to 16. So 15 bpp, and 16 bpp with the switch already set, both end as 16 bpp
    // with red mask 0x7C00.
    if (pd && pd->cBpp == 15) pd = &kDepths[2];
    DEPTH d = *pd;
    if (pd == &kDepths[2] && (ppdev->flDisable2 & DIS2_555)) {
        DEPTH k = kDepths[1];
        k.cBpp = 16;
        d = k;
    }
    ppdev->iBitmapFormat = d.iFormat;
    ppdev->cjPelSize = d.cjPel;
    ppdev->flRed = d.flRed, ppdev->flGreen = d.flGreen, ppdev->flBlue = d.flBlue;

    vFillModeCaps(pgdi, pdi, cx, cy, d.cBpp, d.iFormat, d.flRed, d.flGreen, d.flBlue, ppdev->ulRefreshRate, pdm->dmLogPixels);
    // Has to follow vFillModeCaps, which receives pdi, so that the capabilities this driver does
    // not hook stay cleared.
    pdi->flGraphicsCaps &= ~GASTREL_GCAPS_NOT_HOOKED;
    pdi->flGraphicsCaps2 &= ~GASTREL_GCAPS2_NOT_HOOKED;
    // Compared with the 16 and 32 bpp set, 8 bpp lacks the bits 0x30000 and 24 bpp lacks 0x8000;
    // GASTREL_HOOKS then limits all of them.
    ppdev->flHooks = (d.cBpp == 8 ? 0x957B : d.cBpp == 24 ? 0x3157B : 0x3957B) & GASTREL_HOOKS;
    return TRUE;
}
