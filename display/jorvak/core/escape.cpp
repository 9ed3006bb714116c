// DrvEscape: the display utilities' TV, gamma, application and per-device requests, forwarded to the miniport with
// their sizes checked first. Buffers are the engine's copies of the caller's.
#include "jorvak/core/escape.h"

#include "jorvak/core/icd.h"

namespace {

constexpr ULONG ESC_QUERYESCSUPPORT = 8;
constexpr ULONG ESC_VIDEO_PARAMETERS = 0xC05;
constexpr ULONG ESC_OPENGL_CMD = 0x1100;
constexpr ULONG ESC_OPENGL_GETINFO = 0x1101;
constexpr ULONG ESC_PRIVATE = 0x3000;
constexpr ULONG ESC_GAMMA = 0x3002;
constexpr ULONG ESC_APP_LIST = 0x3003;
constexpr ULONG APP_PATH_BYTES = 256;
constexpr ULONG ESC_SYNC = 0x3004;
constexpr ULONG ESC_TV_POSITION_SET = 0x6000;
constexpr ULONG ESC_TV_POSITION_GET = 0x6001;
constexpr ULONG VIDEO_PARAMETERS_SIZE = 356;
constexpr ULONG TV_POSITION_SIZE = 12;

// Announces only some of the codes DrvEscape handles; the application list, sync and TV position
// codes answer FALSE here.
BOOL bQuerySupport(PDEV* ppdev, ULONG ulEscape) {
    switch (ulEscape) {
    case ESC_PRIVATE:
    case ESC_VIDEO_PARAMETERS:
    case ESC_OPENGL_CMD:
    case ESC_OPENGL_GETINFO:
        return TRUE;
    case ESC_GAMMA:
        if (ppdev->flModeAttributes & MODE_GAMMA) return TRUE;
        // Gamma support is asked of the miniport until it first succeeds, then remembered in
        // flModeAttributes. A refusal is not remembered, so the next query asks again.
        if (!bEscSend(ppdev, VIDEO_CTL_CODE(0x809), nullptr, 0, nullptr, 0)) return FALSE;
        ppdev->flModeAttributes |= MODE_GAMMA;
        return TRUE;
    default:
        return FALSE;
    }
}

ULONG ulGamma(PDEV* ppdev, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    switch (ulEscArg(pjIn, 0)) {
    case 0: case 2: case 3:
        // These sub-functions return data: the input is copied to the output buffer, which then
        // serves as both input and output of the request. It must hold the whole input, so 16
        // bytes in with 8 out is refused.
        if (!pjOut || cjOut < cjIn) return FALSE;
        std::memcpy(pjOut, pjIn, cjIn);
        return bEscSend(ppdev, VIDEO_CTL_CODE(0x818), pjOut, cjIn, pjOut, cjOut);
    case 1: case 4:
        // The answer lands in the input buffer, so pjOut stays untouched.
        return bEscSend(ppdev, VIDEO_CTL_CODE(0x818), pjIn, cjIn, pjIn, cjIn);
    default:
        return FALSE;
    }
}

ULONG ulSync(PDEV* ppdev, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    ULONG ulValue = ulEscArg(pjIn, 1);
    ULONG ulAnswer;
    switch (ulEscArg(pjIn, 0)) {
    case 0: ulAnswer = ppdev->ulEscapeValue; break;
    case 1: ulAnswer = ppdev->flEscape; break;
    case 2: ppdev->ulEscapeValue = ulValue; return TRUE;
    case 3: ppdev->flEscape = ulValue; return TRUE;
    case 4: ulAnswer = ppdev->bDualView; break;
    default: return FALSE;
    }
    // Reached only by the reading sub-functions 0, 1 and 4; the setters 2 and 3 have already
    // returned and need no output buffer.
    if (!pjOut || cjOut < 4) return FALSE;
    vEscPut(pjOut, 0, ulAnswer);
    return TRUE;
}

}  // namespace

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    PDEV* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    BYTE* pjIn = static_cast<BYTE*>(pvIn);
    BYTE* pjOut = static_cast<BYTE*>(pvOut);
    // A null buffer counts as empty, so the size checks below also prove the pointer is present.
    if (!pjIn) cjIn = 0;
    if (!pjOut) cjOut = 0;
    switch (iEsc) {
    case ESC_QUERYESCSUPPORT:
        return cjIn >= 4 && bQuerySupport(ppdev, ulEscArg(pjIn, 0));
    case ESC_VIDEO_PARAMETERS:
        if (cjIn != VIDEO_PARAMETERS_SIZE || cjOut != VIDEO_PARAMETERS_SIZE) return FALSE;
        return bMiniportRequest(ppdev, IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, pjIn, cjIn, pjOut, cjOut);
    case ESC_OPENGL_CMD:
        // Only a minimum is checked here; bIcdCommand matches the exact sizes for each command.
        return cjIn >= 16 ? bIcdCommand(ppdev, 0, cjIn, pjIn, cjOut, pjOut) : FALSE;
    case ESC_OPENGL_GETINFO:
        // 48 bytes are two dwords and a 40-byte name field. The memset also supplies the
        // terminator that vEscPutWide leaves out.
        if (cjIn < 4 || ulEscArg(pjIn, 0) != 0 || cjOut < 48) return FALSE;
        vEscPut(pjOut, 0, 2);
        vEscPut(pjOut, 1, 1);
        std::memset(pjOut + 8, 0, 40);
        vEscPutWide(pjOut + 8, u"CorvidRk");
        return TRUE;
    case ESC_PRIVATE:
        return cjIn >= 4 ? ulPrivateEscape(ppdev, cjIn, pjIn, cjOut, pjOut) : FALSE;
    case ESC_GAMMA:
        return cjIn >= 4 ? ulGamma(ppdev, cjIn, pjIn, cjOut, pjOut) : FALSE;
    case ESC_APP_LIST: {
        // A dword for the sub-function and the full path field make 260 bytes. The path needs no
        // terminator, as its length is passed along.
        if (cjIn < 4 + APP_PATH_BYTES) return FALSE;
        const CHAR* pszPath = reinterpret_cast<const CHAR*>(pjIn + 4);
        switch (ulEscArg(pjIn, 0)) {
        case 0: vAppListEnter(ppdev, pszPath, APP_PATH_BYTES); return TRUE;
        case 1: vAppListLeave(ppdev, pszPath, APP_PATH_BYTES); return TRUE;
        default: return FALSE;
        }
    }
    case ESC_SYNC:
        // Both dwords are required even for a read, because ulSync fetches the value before it
        // looks at the sub-function.
        return cjIn >= 8 ? ulSync(ppdev, pjIn, cjOut, pjOut) : FALSE;
    case ESC_TV_POSITION_SET:
        return cjIn == TV_POSITION_SIZE && bEscSend(ppdev, VIDEO_CTL_CODE(0x11B), pjIn, cjIn, nullptr, 0);
    case ESC_TV_POSITION_GET:
        // Unlike the set request, this one also fails when the miniport returns fewer than the 12
        // bytes.
        return cjOut == TV_POSITION_SIZE && bMiniportRequest(ppdev, VIDEO_CTL_CODE(0x11C), nullptr, 0, pjOut, cjOut);
    default:
        // An unknown code is told apart from a known one that failed, which returns FALSE.
        return ESC_UNSUPPORTED;
    }
}
