// The mode list, the chip's identification and switches from the miniport, and the mode check that
// fills the engine's GDIINFO and DEVINFO.
#include "cordix/core/entries.h"
#include "cordix/core/modes.h"
#include "cordix/core/miniport.h"
#include "sharedcore/devcaps.h"

// Asks the miniport for modes, chip words, switches and watermarks and stores the answers in the
// device record, mostly through shared helpers that receive the addresses of the fields.
// bValidateAcceleratorMode then turns a requested mode into a pixel format, colour masks, hook
// flags and the engine's capability records. It reads the rotation switch in flCaps, so the
// switches must be stored before a mode is checked.
ULONG GetAcceleratorModes(HANDLE hDriver, MODE_ENTRY** ppModes, ULONG* pcjEntry) {
    static const ULONG kacBpp[] = {8, 15, 16, 32};
    return ulFetchModeList(hDriver, ppModes, pcjEntry, kacBpp, 4);
}

// Without a device record there are no fields to fill, so the shared routine gets a null table
// instead of the addresses.
BOOL DetectAccelerator(HANDLE hDriver, PDEV* ppdev) {
    if (!ppdev) return bDetectAccelerator(hDriver, nullptr);
    const ACCELERATORFIELDS f = {&ppdev->ulChipFamily,     &ppdev->ulVersionWord3, &ppdev->ulVersionWord4,
                                 &ppdev->ulVersionWord6,   &ppdev->ulVersionWord7, &ppdev->flMiniportCaps,
                                 &ppdev->flMiniportCaps2, &ppdev->ulPageSize};
    return bDetectAccelerator(hDriver, &f);
}

BOOL bGetDisableFlags(PDEV* ppdev) {
    FLONG* const apfl[4] = {&ppdev->flCaps, &ppdev->flCaps2, &ppdev->flOptions, &ppdev->flOptions2};
    return bStoreDisableFlags(ppdev->hDriver, ppdev->flStatus, apfl);
}

BOOL bRetrieveWaterMarks(PDEV* ppdev) {
    ULONG w[11] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_WATERMARKS, nullptr, 0, w, sizeof w)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bRetrieveWaterMarks - failed to get watermarks");
        return FALSE;
    }
    // Bit 12 is dropped before the size is capped at 0x80000: an answer of 0x5000 gives 0x4000,
    // and 0x90000 gives 0x80000.
    ULONG ulBlock = w[0] & ~0x1000u;
    ppdev->dDMABlockSize = ulBlock > 0x80000 ? 0x80000 : ulBlock;
    // 32 is still taken as it is; 33 and above become 2.
    ppdev->ulWatermark3 = w[3] > 32 ? 2 : w[3];
    ppdev->ulWatermark4 = w[4];
    ppdev->ulWatermark8 = w[8];
    ULONG aulControl[14] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_CONTROL_DATA, nullptr, 0, aulControl, sizeof aulControl)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bRetrieveWaterMarks - failed to get control data");
        return FALSE;
    }
    return TRUE;
}

BOOL bValidateAcceleratorMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm) {
    ULONG aulMode[5] = {0, pdm->dmPelsWidth, pdm->dmPelsHeight, pdm->dmBitsPerPel, pdm->dmDisplayFrequency};
    // A refused mode is not yet a failure: the second request overwrites the same array with the
    // miniport's own mode, and the code below works from the array, not from pdm.
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_VALIDATE_MODE, aulMode, sizeof aulMode, nullptr, 0)) {
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_OWN_MODE, nullptr, 0, aulMode, sizeof aulMode)) {
            vDebugPrint(DL_DECISION, "bValidateAcceleratorMode - mode validation failed");
            return FALSE;
        }
        // Rejected just when width, height, depth and frequency are all zero.
        if (!(aulMode[1] | aulMode[2] | aulMode[3] | aulMode[4])) {
            vDebugPrint(DL_DECISION, "bValidateAcceleratorMode - Bogus mode requested");
            return FALSE;
        }
    }
    ULONG cx = aulMode[1], cy = aulMode[2], cBpp = aulMode[3], ulFrequency = aulMode[4];
    RECTL rcl = {0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)};
    if (!(ppdev->flCaps & CAPS_NO_ROTATION)) {
        if (cBpp == 8 || cBpp == 24) {
            vDebugPrint(DL_DECISION, "bValidateAcceleratorMode - bpp not supported in rotation!");
            return FALSE;
        }
        if (!bInitRotationFunctions(ppdev->hDriver, &ppdev->rotation, 1)) {
            vDebugPrint(1, "bValidateAcceleratorMode - failed rotation mode init!");
            return FALSE;
        }
        // A miniport that reports no turn selects no functions: the mode stays as it is.
        if (ppdev->rotation.pfRotateRect) ppdev->rotation.pfRotateRect(static_cast<LONG>(cx), static_cast<LONG>(cy), &rcl);
    }
    // pdm and the engine's records get the turned size, while rclScreen keeps the size as scanned
    // out. If the turn swaps the sides, 1024 x 768 is reported as 768 x 1024 and rclScreen stays
    // 1024 x 768.
    pdm->dmPelsWidth = static_cast<DWORD>(rcl.right);
    pdm->dmPelsHeight = static_cast<DWORD>(rcl.bottom);
    pdm->dmBitsPerPel = cBpp;
    pdm->dmDisplayFrequency = ulFrequency;
    ppdev->rclScreen = {0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)};
    ppdev->ulVRefresh = ulFrequency;

    switch (cBpp) {
    case 8:
        ppdev->cjPixel = 1;
        ppdev->iBitmapFormat = BMF_8BPP;
        ppdev->flRed = ppdev->flGreen = ppdev->flBlue = 0;
        break;
    case 15:
        // 15 and 16 bpp share BMF_16BPP, so the masks (5-5-5 here, 5-6-5 below) and CAPS2_15BPP
        // are what tells them apart.
        ppdev->cjPixel = 2;
        ppdev->iBitmapFormat = BMF_16BPP;
        ppdev->flRed = 0x7C00, ppdev->flGreen = 0x3E0, ppdev->flBlue = 0x1F;
        ppdev->flCaps2 |= CAPS2_15BPP;
        break;
    case 16:
        ppdev->cjPixel = 2;
        ppdev->iBitmapFormat = BMF_16BPP;
        ppdev->flRed = 0xF800, ppdev->flGreen = 0x7E0, ppdev->flBlue = 0x1F;
        break;
    case 32:
        ppdev->cjPixel = 4;
        ppdev->iBitmapFormat = BMF_32BPP;
        ppdev->flRed = 0xFF0000, ppdev->flGreen = 0xFF00, ppdev->flBlue = 0xFF;
        break;
    default:  // 24 bpp and anything the per-depth set-up does not know
        vDebugPrint(DL_DECISION, "bValidateAcceleratorMode - Vexlin does not support 24bpp!");
        return FALSE;
    }
    vFillModeCaps(pgdi, pdi, static_cast<ULONG>(rcl.right), static_cast<ULONG>(rcl.bottom), cBpp, ppdev->iBitmapFormat,
                  ppdev->flRed, ppdev->flGreen, ppdev->flBlue, ulFrequency, pdm->dmLogPixels);
    // The set for the deeper modes holds every bit of the 8 bpp set plus 0x30002.
    ppdev->flHooks = cBpp == 8 ? 0x9579 : 0x3957B;
    return TRUE;
}
