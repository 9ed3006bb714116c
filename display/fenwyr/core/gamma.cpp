// The gamma ramp of 16- and 32-bit modes: switched on once a utility asks for it, loaded from the
// configuration block at mode sets and display switches, read and written by escape 0x3002 and
// set by the engine's DrvIcmSetDeviceGammaRamp.
#include <cstring>

#include "fenwyr/core/pdev.h"

namespace {
// Drives the DAC's 256-entry colour ramp through the sequencer and the VGA DAC ports. Both ramp
// writers, vLoadRamp and the engine's entry point, call vGammaOn first and then stream red, green
// and blue bytes. DRV_GAMMA in flDriver gates the restore and disable calls, while the escape and
// the engine's entry point go by pixel depth alone.
constexpr ULONG IOCTL_GAMMA_ENABLE = PRIVATE_IOCTL(0x809);
constexpr ULONG kEntries = 256;
constexpr ULONG kRampBytes = 4 * kEntries;
constexpr BYTE SEQ_GAMMA = 0x1B;
constexpr BYTE SEQ_GAMMA_ON = 0x18;
constexpr ULONG kRetraceWaitMs = 100;

VOID vWriteDac(PDEV* ppdev, BYTE j) { WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_DAC_DATA, j); }
BYTE jReadDac(PDEV* ppdev) { return READ_REGISTER_UCHAR(ppdev->pjMmio + VGA_DAC_DATA); }

// Writing 0 to the DAC's write index rewinds it to entry 0. The DAC then steps on by itself after
// each third byte, so the 3 * 256 data bytes must follow with no other index write between.
VOID vGammaOn(PDEV* ppdev) {
    vWriteSeq(ppdev, SEQ_GAMMA, jReadSeq(ppdev, SEQ_GAMMA) | SEQ_GAMMA_ON);
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_DAC_WRITE, 0);
}

// 256 entries 0x00RRGGBB into the DAC, red first.
VOID vLoadRamp(PDEV* ppdev, const BYTE* pj) {
    vGammaOn(ppdev);
    for (ULONG i = 0; i < kEntries; ++i) {
        ULONG ul;
        // The copy lets the ramp start at any alignment. An entry 0x00112233 goes out as 0x11,
        // 0x22, 0x33.
        std::memcpy(&ul, pj + 4 * i, 4);
        vWriteDac(ppdev, static_cast<BYTE>(ul >> 16));
        vWriteDac(ppdev, static_cast<BYTE>(ul >> 8));
        vWriteDac(ppdev, static_cast<BYTE>(ul));
    }
}

BOOL bGammaDepth(const PDEV* ppdev) { return ppdev->cjPel == 2 || ppdev->cjPel == 4; }
}  // namespace

BOOL bRestoreGammaRamp(PDEV* ppdev) {
    if (!(ppdev->flDriver & DRV_GAMMA) || !bGammaDepth(ppdev)) return FALSE;
    vLoadRamp(ppdev, ppdev->ajConfig + (ppdev->cjPel == 2 ? CFG_GAMMA16 : CFG_GAMMA32));
    return TRUE;
}

BOOL bDisableGammaRamp(PDEV* ppdev) {
    if (!(ppdev->flDriver & DRV_GAMMA)) return FALSE;
    vWriteSeq(ppdev, SEQ_GAMMA, jReadSeq(ppdev, SEQ_GAMMA) & ~SEQ_GAMMA_ON);
    return TRUE;
}

BOOL bEnableGamma(PDEV* ppdev) {
    if (ppdev->flDriver & DRV_GAMMA) return TRUE;
    if (!bMiniportRequest(ppdev, IOCTL_GAMMA_ENABLE, nullptr, 0, nullptr, 0)) return FALSE;
    ppdev->flDriver |= DRV_GAMMA;
    if (!bReadConfig(ppdev)) return FALSE;
    // The result is ignored: in an 8 bpp mode no ramp is loaded, yet gamma still counts as
    // enabled.
    bRestoreGammaRamp(ppdev);
    return TRUE;
}

ULONG ulGammaEscape(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    ULONG aulHead[2];
    if (cjIn < 4 || !bGammaDepth(ppdev)) return FALSE;
    std::memcpy(aulHead, pjIn, 4);
    if (aulHead[0] == 0) {
        if (cjOut < kRampBytes || !pjOut) return FALSE;
        WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_DAC_READ, 0);
        for (ULONG i = 0; i < kEntries; ++i) {
            // Each read steps the DAC on, and the declarators are initialised left to right, which
            // keeps the colours in order.
            ULONG r = jReadDac(ppdev), g = jReadDac(ppdev), b = jReadDac(ppdev);
            ULONG ul = r << 16 | g << 8 | b;
            std::memcpy(pjOut + 4 * i, &ul, 4);
        }
        return TRUE;
    }
    if (aulHead[0] != 1 || cjIn < 8 + kRampBytes) return FALSE;
    std::memcpy(aulHead + 1, pjIn + 4, 4);
    vLoadRamp(ppdev, pjIn + 8);
    // Only a second dword of 1 also stores the ramp; the return value is then that of the registry
    // write, with the DAC already loaded.
    if (aulHead[1] != 1) return TRUE;
    const WCHAR* pwsz = ppdev->cjPel == 2 ? u"GammaFor16BppModes" : u"GammaFor32BppModes";
    return bWriteRegistryValue(ppdev, pwsz, pjIn + 8, kRampBytes);
}

BOOL APIENTRY DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG iFormat, LPVOID lpRamp) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!ppdev || !lpRamp || ppdev->cjPel <= 1 || iFormat != IGRF_RGB_256WORDS) return FALSE;
    // The ramp takes effect from the next vertical blank; a display that never blanks takes it now.
    LONGLONG llDeadline = 0;
    while (!bInVerticalRetrace(ppdev) && !bWaitExpired(&llDeadline, kRetraceWaitMs)) {
    }
    const USHORT* pus = static_cast<const USHORT*>(lpRamp);
    vGammaOn(ppdev);
    // The engine's ramp is three runs of 256 words, so entry 0 comes from words 0, 256 and 512.
    // The DAC takes the high bytes: 0xAB00 becomes 0xAB.
    for (ULONG i = 0; i < kEntries; ++i) {
        vWriteDac(ppdev, static_cast<BYTE>(pus[i] >> 8));
        vWriteDac(ppdev, static_cast<BYTE>(pus[kEntries + i] >> 8));
        vWriteDac(ppdev, static_cast<BYTE>(pus[2 * kEntries + i] >> 8));
    }
    return TRUE;
}
