// DrvEscape: the private control interface of the display utilities. Escapes come from any
// process, so every buffer is checked against the size its request names before it is read or
// written, and what reaches the miniport or the chip is limited to what each request is for.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"
#include "video/ioctl.h"

namespace {
constexpr ULONG ESCAPE_NOT_IMPLEMENTED = 0xFFFFFFFF;

constexpr ULONG ESC_VIDEO_PARAMETERS = 0xC05;
constexpr ULONG ESC_COLOR_ADJUST = 0x2884;
constexpr ULONG ESC_DISPLAY_OUTPUTS = 0x3000;
constexpr ULONG ESC_GAMMA = 0x3002;
constexpr ULONG ESC_SYNC = 0x3004;
constexpr ULONG ESC_TV_ENCODER = 0x300C;
constexpr ULONG ESC_ENCODER_7F03 = 0x4000;
constexpr ULONG ESC_FLAG_CLEAR = 0x4FF0;
constexpr ULONG ESC_FLAG_SET = 0x4FF1;
constexpr ULONG ESC_EXCHANGE = 0x4FF2;
constexpr ULONG ESC_SET_12 = 0x6000;
constexpr ULONG ESC_GET_12 = 0x6001;
constexpr ULONG ESC_PORT_READ = 0x9000;
constexpr ULONG ESC_PORT_WRITE = 0x9001;
constexpr ULONG ESC_MINIPORT_A = 0x9002;
constexpr ULONG ESC_MINIPORT_B = 0x9003;
constexpr ULONG ESC_DECODED_VIDEO = 0x9005;

constexpr ULONG FAMILY_7F03 = 0x7F03;
constexpr ULONG IOCTL_ENCODER_7F03 = 0xB00;  // sent with the raw code, as the utility's driver did
constexpr ULONG IOCTL_TV_ENCODER = PRIVATE_IOCTL(0xB02);

// What a request forwarded with the caller's buffers may carry: the miniport sees exactly these
// sizes, so no reply can write past the caller's output or read past its input.
struct FORWARD {
    ULONG ulEscape;
    ULONG ulIoctl;
    ULONG cjIn, cjOut;
};
const FORWARD kForwards[] = {
    {ESC_VIDEO_PARAMETERS, IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, sizeof(VIDEOPARAMETERS), sizeof(VIDEOPARAMETERS)},
    {ESC_TV_ENCODER, IOCTL_TV_ENCODER, 4, 4},
    {ESC_ENCODER_7F03, IOCTL_ENCODER_7F03, 8, 8},
    {ESC_FLAG_SET, PRIVATE_IOCTL(0x983), 32, 0},
    {ESC_EXCHANGE, PRIVATE_IOCTL(0x984), 24, 24},
    {ESC_SET_12, PRIVATE_IOCTL(0x11B), 12, 0},
    {ESC_GET_12, PRIVATE_IOCTL(0x11C), 0, 12},
    {ESC_MINIPORT_A, PRIVATE_IOCTL(0x9FE), 8, 8},
    {ESC_MINIPORT_B, PRIVATE_IOCTL(0x9FF), 8, 8},
};

const FORWARD* pForwardOf(ULONG iEsc) {
    for (const FORWARD& f : kForwards)
        if (f.ulEscape == iEsc) return &f;
    return nullptr;
}

BOOL bForward(PDEV* ppdev, const FORWARD& f, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (cjIn != f.cjIn || cjOut != f.cjOut || (f.cjIn && !pvIn) || (f.cjOut && !pvOut)) return FALSE;
    return bMiniportRequest(ppdev, f.ulIoctl, f.cjIn ? pvIn : nullptr, f.cjIn, f.cjOut ? pvOut : nullptr, f.cjOut);
}

ULONG ulDword(const BYTE* pj, ULONG i) {
    ULONG ul;
    std::memcpy(&ul, pj + 4 * i, 4);
    return ul;
}
VOID vPutDword(BYTE* pj, ULONG i, ULONG ul) { std::memcpy(pj + 4 * i, &ul, 4); }

// The VGA registers the utilities read, and the few they write: the DAC and the index registers
// (the data ports behind them hold clocks and timings, which only a mode set changes).
constexpr ULONG kVgaFirst = 0x3B0, kVgaLast = 0x3DF;
BOOL bPortWritable(ULONG port) {
    switch (port) {
    case 0x3C4:  // sequencer index
    case 0x3C6:  // DAC mask
    case 0x3C7:  // DAC read index
    case 0x3C8:  // DAC write index
    case 0x3C9:  // DAC data
    case 0x3CE:  // graphics controller index
    case 0x3D4:  // CRT controller index
        return TRUE;
    default:
        return FALSE;
    }
}

ULONG ulPortEscape(PDEV* ppdev, BOOL bWrite, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    if (cjIn < 8 || !pjIn || (!bWrite && (cjOut < 1 || !pjOut))) return FALSE;
    USHORT usPort;
    std::memcpy(&usPort, pjIn + 4, 2);
    if (usPort < kVgaFirst || usPort > kVgaLast || (bWrite && !bPortWritable(usPort))) return FALSE;
    BYTE* pjPort = ppdev->pjMmio + REG_VGA + usPort;
    if (bWrite)
        WRITE_REGISTER_UCHAR(pjPort, pjIn[6]);
    else
        pjOut[0] = READ_REGISTER_UCHAR(pjPort);
    return TRUE;
}

ULONG ulSyncEscape(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    if (cjIn < 8 || !pjIn) return FALSE;
    ULONG ulSub = ulDword(pjIn, 0), ulValue = ulDword(pjIn, 1);
    BOOL bOut = cjOut >= 4 && pjOut;
    switch (ulSub) {
    case 0: return bOut ? (vPutDword(pjOut, 0, ppdev->ulEscapeValue), TRUE) : FALSE;
    case 1: return bOut ? (vPutDword(pjOut, 0, ppdev->flSync), TRUE) : FALSE;
    case 2: ppdev->ulEscapeValue = ulValue; return TRUE;
    case 3: ppdev->flSync = ulValue; return TRUE;
    case 4: return bOut ? (vPutDword(pjOut, 0, 0), TRUE) : FALSE;
    default: return FALSE;
    }
}

ULONG ulQuerySupport(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    if (cjIn < 4 || !pjIn) return FALSE;
    switch (ulDword(pjIn, 0)) {
    case ESC_COLOR_ADJUST:
    case ESC_DISPLAY_OUTPUTS:
    case ESC_TV_ENCODER: return TRUE;
    case ESC_ENCODER_7F03: return ppdev->ulFamilyId == FAMILY_7F03;
    case ESC_GAMMA:
        if (!bEnableGamma(ppdev)) return FALSE;
        if (cjOut == 4 && pjOut) vPutDword(pjOut, 0, 1);
        return TRUE;
    default: return FALSE;
    }
}

ULONG ulFlagEscape(PDEV* ppdev, const FORWARD& f, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    if (cjIn != f.cjIn || cjOut != 0 || !pjIn) return FALSE;
    if (pjIn[0]) {
        ppdev->flEscape = 1;
    } else {
        BOOL bWasSet = ppdev->flEscape != 0;
        ppdev->flEscape = 0;
        if (!bWasSet) return FALSE;
    }
    return bForward(ppdev, f, cjIn, pjIn, cjOut, pjOut);
}
}  // namespace

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pso || !pso->dhpdev) return FALSE;
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    auto* pjIn = static_cast<BYTE*>(pvIn);
    auto* pjOut = static_cast<BYTE*>(pvOut);
    switch (iEsc) {
    case QUERYESCSUPPORT: return ulQuerySupport(ppdev, cjIn, pjIn, cjOut, pjOut);
    case ESC_COLOR_ADJUST: return ulColorAdjustEscape(ppdev, cjIn, pjIn, cjOut, pjOut);
    case ESC_DISPLAY_OUTPUTS: return ulDisplayOutputEscape(ppdev, cjIn, pjIn, cjOut, pjOut);
    case ESC_GAMMA: return ulGammaEscape(ppdev, cjIn, pjIn, cjOut, pjOut);
    case ESC_SYNC: return ulSyncEscape(ppdev, cjIn, pjIn, cjOut, pjOut);
    case ESC_TV_ENCODER: {
        if (cjIn < 4 || !pjIn) return FALSE;
        ULONG ulSub = ulDword(pjIn, 0);
        if (ulSub != 1 && ulSub != 2 && (ulSub < 10 || ulSub > 13)) return ESCAPE_NOT_IMPLEMENTED;
        return bForward(ppdev, *pForwardOf(iEsc), cjIn, pvIn, cjOut, pvOut);
    }
    case ESC_ENCODER_7F03:
        if (ppdev->ulFamilyId != FAMILY_7F03) return ESCAPE_NOT_IMPLEMENTED;
        return bForward(ppdev, *pForwardOf(iEsc), cjIn, pvIn, cjOut, pvOut);
    case ESC_FLAG_CLEAR: ppdev->flEscape = 0; return TRUE;
    case ESC_FLAG_SET: return ulFlagEscape(ppdev, *pForwardOf(iEsc), cjIn, pjIn, cjOut, pjOut);
    case ESC_PORT_READ: return ulPortEscape(ppdev, FALSE, cjIn, pjIn, cjOut, pjOut);
    case ESC_PORT_WRITE: return ulPortEscape(ppdev, TRUE, cjIn, pjIn, cjOut, pjOut);
    case ESC_DECODED_VIDEO: return ppdev->apvDecodedVideo[0] && ppdev->apvDecodedVideo[1];
    default:
        if (const FORWARD* f = pForwardOf(iEsc)) return bForward(ppdev, *f, cjIn, pvIn, cjOut, pvOut);
        return ESCAPE_NOT_IMPLEMENTED;
    }
}
