// The private control interface uMXDCECI: register access inside the controllers' windows, chip and
// processor identification, registry values copied through the driver's own buffers, rotation, mouse
// orientation, events, play-frames counting, the miniport's notification request and the queue
// server's client requests.
#include "cordix/core/escape.h"
#include "cordix/core/miniport.h"
#include "cordix/core/playframes.h"

#include <cstring>

#define IOCTL_KEL_CHIPSET_ID 0x232164
#define IOCTL_KEL_GET_REGISTRY 0x232180
#define IOCTL_KEL_SET_REGISTRY 0x2321A0
#define IOCTL_KEL_VALIDATE_ROTATION 0x232188
#define IOCTL_KEL_SET_ROTATION 0x23218C
#define IOCTL_KEL_REGISTER_EVENT 0x2321A4
#define IOCTL_KEL_MOUSE_ORIENTATION 0x2321A8
#define IOCTL_KEL_QUERY_WS_DATA 0x2321B4
#define IOCTL_KEL_MMLIB 0x23212C

// The board maker's PCI vendor identifier.
#define CORDIX_VENDOR_ID 0x7CD0u

namespace {

constexpr ULONG kCIVersion = 0x10025;
constexpr ULONG kMaxRegistryName = 256;   // characters, with the terminating zero
constexpr ULONG kMaxRegistryData = 0x1000;

ULONG ulWord(const VOID* pv, ULONG i) {
    ULONG ul;
    std::memcpy(&ul, static_cast<const BYTE*>(pv) + 4 * i, 4);
    return ul;
}

struct CODE {
    ULONG ulCode;
    PCSTR pszName;
};
const CODE kNames[] = {
    {0x400001, "MXDCECI_SUPPORTED"}, {0x400002, "MXDCECI_GETVERSION"}, {0x400100, "MXDCECI_READREGISTERS"},
    {0x400101, "MXDCECI_WRITEREGISTERS"}, {0x400102, "MXDCECI_CPUIDENTIFICATION"}, {0x400103, "MXDCECI_GETASICID"},
    {0x400104, "MXDCECI_GETASICACCESSRANGES"}, {0x400105, "MXDCECI_CHIPSETIDENTIFICATION"},
    {0x400106, "MXDCECI_READREGISTERSSECONDARY"}, {0x400107, "MXDCECI_WRITEREGISTERSSECONDARY"},
    {0x40010D, "QSREGISTRYVALUE"}, {0x40010E, "MXDCECI_GETROTATION"}, {0x40010F, "MXDCECI_SETROTATION"},
    {0x400110, "MXDCECI_VALIDATEROTATION"}, {0x400113, "MXDCECI_GETMOUSEORIENTATION"},
    {0x400114, "MXDCECI_SETMOUSEORIENTATION"}, {0x400115, "MXDCECI_REGISTEREVENT"}, {0x400116, "SETREGISTRYVALUE"},
    {0x400117, "MXDCECI_PLAYFRAMES"}, {0x400118, "MXDCECI_FRAMEDRAWN"}, {0x400119, "MXDCECI_QUERYWSDATA"},
    {0x400200, "MXDCECI_PYXISIOCTL"}, {0x400300, "MXDCECI_QSINIT"}, {0x400301, "MXDCECI_QSALLOCLIST"},
    {0x400302, "MXDCECI_QSFREELIST"}, {0x400303, "MXDCECI_QSSUBMITLIST"}, {0x400304, "MXDCECI_QSTSELAPSED"},
    {0x400305, "MXDCECI_QSTSCONSUMED"}, {0x400306, "MXDCECI_QSTSRETIRED"}, {0x400307, "MXDCECI_QSQUERYCAPS"},
    {0x400308, "MXDCECI_QSREGISTERCLIENT"}, {0x400309, "MXDCECI_QSUNREGISTERCLIENT"}, {0x40030A, "MXDCECI_QSEXIT"},
    {0x40030B, "MXDCECI_QSSYNCHRONIZE"}, {0x40030C, "MXDCECI_QSREGISTERHWND"}, {0x40030D, "MXDCECI_QSUNREGISTERHWND"},
    {0x40030E, "MXDCECI_QSDEBUGHWND"},
};

PCSTR pszCodeName(ULONG ulCode) {
    for (const CODE& c : kNames)
        if (c.ulCode == ulCode) return c.pszName;
    return nullptr;
}

BOOL bReportedSupported(ULONG ulCode) {
    return ulCode == 0x400001 || ulCode == 0x400002 || (ulCode >= 0x400100 && ulCode <= 0x400110) ||
           (ulCode >= 0x400113 && ulCode <= 0x400119) || ulCode == 0x400200 || (ulCode >= 0x400300 && ulCode <= 0x40030E);
}

// The register rows read or write the controller's window from the dword index in word 1; the count
// comes from the block sizes the caller gave, never from beyond them.
ULONG ulReadRegisters(HWCONTEXT* pHw, BOOL bSecondary, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 12) return CI_BAD_INPUT;
    if (!pvOut || cjOut < 12) return CI_BAD_OUTPUT;
    if (!pHw || !(pHw->dPM4Flags & PM4_REGISTERS)) return CI_NO_HARDWARE;
    ULONG ulIndex = ulWord(pvIn, 1), c = (cjOut - 8) / 4;
    if (!bRegistersInWindow(ulIndex, c)) return CI_BAD_ARGUMENT;
    vDebugPrint(DA_CORE | DL_ESCAPE, bSecondary ? "uMXDCECI - reading 2nd MMR 0x%lX" : "uMXDCECI - reading MMR 0x%lX",
                ulIndex);
    auto* pul = static_cast<ULONG*>(pvOut);
    pul[0] = cjOut;
    pul[1] = ulIndex;
    for (ULONG i = 0; i < c; ++i) pul[2 + i] = ulReadRegister(pHw, (ulIndex + i) * 4);
    return CI_OK;
}

ULONG ulWriteRegisters(HWCONTEXT* pHw, BOOL bSecondary, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 12) return CI_BAD_INPUT;
    if (pvOut || cjOut) return CI_BAD_ARGUMENT;
    if (!pHw || !(pHw->dPM4Flags & PM4_REGISTERS)) return CI_NO_HARDWARE;
    ULONG cjBlock = ulWord(pvIn, 0);
    if (cjBlock < 12 || cjBlock > cjIn) return CI_BAD_INPUT;
    ULONG ulIndex = ulWord(pvIn, 1), c = (cjBlock - 8) / 4;
    if (!bRegistersInWindow(ulIndex, c)) return CI_BAD_ARGUMENT;
    vDebugPrint(DA_CORE | DL_ESCAPE, bSecondary ? "uMXDCECI - writing 2nd MMR 0x%lX" : "uMXDCECI - writing MMR 0x%lX",
                ulIndex);
    for (ULONG i = 0; i < c; ++i) vWriteRegister(pHw, (ulIndex + i) * 4, ulWord(pvIn, 2 + i));
    return CI_OK;
}

VOID vCpuIdentification(ULONG* pul) {
    ULONG f = gulProcessorFeatures;
    pul[0] = 64;
    pul[1] = (!(f & 0x1) ? 0x1 : 0) | ((f & 0x10) ? 0x4 : 0) | ((f & 0x20) ? 0x8 : 0) | ((f & 0x1000) ? 0x10 : 0) |
             ((f & 0x40) ? 0x20 : 0);
    pul[2] = (f & 0x2) ? 0xFFFFFFFF
                       : ((f & 0x100) ? 0x1 : 0) | ((f & 0x10000) ? 0x10000 : 0) | ((f & 0x1000000) ? 0x100000 : 0);
}

constexpr ULONG FourCC(const char (&s)[5]) {
    return ULONG(BYTE(s[0])) | ULONG(BYTE(s[1])) << 8 | ULONG(BYTE(s[2])) << 16 | ULONG(BYTE(s[3])) << 24;
}

VOID vGetAsicId(PDEV* ppdev, ULONG* pul) {
    struct KIND {
        ULONG ul, ulKind;
    };
    static const KIND kKinds[] = {{FourCC("SDS1"), 16}, {FourCC("SDS2"), 16}, {FourCC("DGD1"), 256}, {FourCC("SGD1"), 256},
                                  {FourCC("DGN1"), 256}, {FourCC("SGS1"), 32}, {FourCC("SGS2"), 32}};
    pul[0] = 64;
    pul[2] = (ppdev->ulVersionWord3 & 0xFFFF) | CORDIX_VENDOR_ID << 16;
    pul[3] = ppdev->ulChipFamily;
    pul[4] = ppdev->ulVersionWord4;
    pul[5] = ppdev->pHw->cjVideoMemory;
    pul[7] = ppdev->ulVersionWord7;
    pul[1] = 0x2;
    for (const KIND& k : kKinds)
        if (k.ul == ppdev->ulVersionWord6) {
            pul[6] = k.ulKind;
            pul[1] |= 0x1;
        }
    if (!(pul[1] & 0x1)) vDebugPrint(0x10001, "Unknow memory type 0x%08lx\n", ppdev->ulVersionWord6);
}

ULONG ulRotationChecked(PDEV* ppdev) {
    ULONG ul = ppdev->rotation.ulRotation;
    CDX_ASSERT(ul < 4, "uMXDCECI - bad rotation angle!");
    return ul;
}

VOID vGetAccessRanges(PDEV* ppdev, ULONG* pul) {
    pul[0] = 96;
    pul[4] = ulAddress(ppdev->pHw->pjRegisters);
    pul[6] = ulAddress(ppdev->pHw->pjVideoMemory);
    pul[7] = ppdev->AddressSpace[0];
    pul[8] = ppdev->AddressSpace[3];
    pul[9] = ppdev->AddressSpace[2];
    pul[10] = static_cast<ULONG>(ppdev->rclScreen.right);
    pul[11] = static_cast<ULONG>(ppdev->rclScreen.bottom);
    pul[12] = ppdev->cjPixel;
    pul[13] = (ppdev->flCaps & CAPS_NO_ROTATION) ? 0 : ulRotationChecked(ppdev);
    pul[1] = 0x08 | 0x10 | 0x20 | 0x40;
}

ULONG ulChipsetIdentification(PDEV* ppdev, ULONG* pul) {
    pul[0] = 88;
    USHORT aw[8] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_CHIPSET_ID, nullptr, 0, aw, sizeof aw)) return CI_NO_HARDWARE;
    auto* pw = reinterpret_cast<USHORT*>(pul);
    pul[1] = 0x1;
    if (aw[0] && aw[1]) {
        pw[8] = aw[0], pw[9] = aw[1];
        pul[1] |= 0x4;
    }
    if (aw[2] && aw[3]) {
        pw[10] = aw[2], pw[11] = aw[3];
        pul[1] |= 0x8;
    }
    if (!(ppdev->flCaps & 0x800000)) pul[2] = reinterpret_cast<const BYTE*>(aw)[8] & 0x7;
    return CI_OK;
}

// A registry value named by the caller: the name and the data are copied between the caller's memory
// and the driver's own buffers, which alone the miniport is given.
ULONG ulRegistryValue(PDEV* ppdev, BOOL bSet, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 64) return CI_BAD_INPUT;
    if (!pvOut || cjOut < 64) return CI_BAD_OUTPUT;
    auto* pszUserName = reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(ulWord(pvIn, 2)));
    ULONG cjData = ulWord(pvIn, 3);
    PVOID pvUserData = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ulWord(pvIn, 4)));
    if (!pszUserName || !pvUserData || cjData == 0 || cjData > kMaxRegistryData) return CI_BAD_ARGUMENT;
    ULONG cjName = kMaxRegistryName * sizeof(WCHAR);
    auto* pj = static_cast<BYTE*>(DbgEngAllocMem(0x1, FL_ZERO_MEMORY, cjName + cjData, ALLOC_TAG));
    if (!pj) return CI_REGISTRY;
    auto* pszName = reinterpret_cast<WCHAR*>(pj);
    BYTE* pjData = pj + cjName;
    ULONG ul = CI_OK;
    ULONG i = 0;
    for (; i < kMaxRegistryName; ++i) {
        if (!PlatCopyFromUser(&pszName[i], pszUserName + i, sizeof(WCHAR))) {
            ul = CI_BAD_ARGUMENT;
            break;
        }
        if (!pszName[i]) break;
    }
    if (ul == CI_OK && i == kMaxRegistryName) ul = CI_BAD_ARGUMENT;  // no terminating zero in reach
    if (ul == CI_OK && bSet && !PlatCopyFromUser(pjData, pvUserData, cjData)) ul = CI_BAD_ARGUMENT;
    if (ul == CI_OK) {
        ULONG aulBlock[3] = {ulAddress(pszName), ulAddress(pjData), cjData};
        if (!bMiniportRequest(ppdev->hDriver, bSet ? IOCTL_KEL_SET_REGISTRY : IOCTL_KEL_GET_REGISTRY, aulBlock,
                              sizeof aulBlock, aulBlock, sizeof aulBlock)) {
            vDebugPrint(DA_CORE | DL_DECISION, "uMXDCECI - failed to retrieve data");
            ul = CI_REGISTRY;
        } else if (!bSet && !PlatCopyToUser(pvUserData, pjData, cjData)) {
            ul = CI_BAD_ARGUMENT;
        }
    }
    DbgEngFree(pj);
    if (ul == CI_OK) std::memcpy(pvOut, pvIn, cjOut < cjIn ? cjOut : cjIn);
    return ul;
}

ULONG ulValidateRotation(PDEV* ppdev, PVOID pvIn, ULONG* pulOut) {
    pulOut[0] = 8;
    pulOut[1] = 0;
    ULONG ul;
    ULONG ulAngle = ulWord(pvIn, 4);
    if (ulWord(pvIn, 0) < 64) ul = CI_BAD_INPUT;
    else if (ulWord(pvIn, 3) == 8 || ulWord(pvIn, 3) == 24) ul = CI_BAD_INPUT;
    else if (ppdev->cOverlaySurfaces) ul = CI_OVERLAYS;
    else if (ulAngle <= 3 && bMiniportRequest(ppdev->hDriver, IOCTL_KEL_VALIDATE_ROTATION, &ulAngle, 4, nullptr, 0))
        ul = CI_OK;
    else ul = CI_BAD_ARGUMENT;
    pulOut[1] = ul;
    return ul;
}

ULONG ulSetRotation(PDEV* ppdev, PVOID pvIn, ULONG* pulOut) {
    if (ULONG ul = ulValidateRotation(ppdev, pvIn, pulOut)) return ul;
    ULONG ulAngle = ulWord(pvIn, 4);
    if (ulAngle > 3 || !bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_ROTATION, &ulAngle, 4, nullptr, 0))
        return CI_BAD_ARGUMENT;
    ppdev->rotation.ulRotation = ulAngle;
    return CI_OK;
}

VOID vGetRotation(PDEV* ppdev, ULONG* pul) {
    pul[0] = 64;
    pul[1] = static_cast<ULONG>(ppdev->pdsurfScreen ? ppdev->pdsurfScreen->cx : 0);
    pul[2] = static_cast<ULONG>(ppdev->pdsurfScreen ? ppdev->pdsurfScreen->cy : 0);
    pul[3] = ppdev->cjPixel * 8;
    pul[4] = ulRotationChecked(ppdev);
}

ULONG ulPlayFrames(PDEV* ppdev, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    ULONG* pf = ppdev->aulPlayFrames;
    ULONG fl = ulWord(pvIn, 3);
    if (!(fl & 0x80000000)) {
        if (fl & PLAYFRAMES_ARM_TARGET) {
            pf[PF_FLAGS] |= fl;
        } else {
            if (fl & PLAYFRAMES_RECORD_TARGET) pf[PF_CAPTURE_TARGET] = pf[PF_CAPTURE_SOURCE] = 0;
            pf[PF_COUNTDOWN] = ulWord(pvIn, 1);
            pf[PF_FLAGS] = fl | PLAYFRAMES_START_PENDING;
        }
        pf[PF_ANSWER] = ulWord(pvIn, 2);
        return CI_OK;
    }
    if (!pvOut || cjOut != 64) return CI_BAD_OUTPUT;
    LONGLONG liStart = static_cast<LONGLONG>(ULONGLONG{pf[PF_START + 1]} << 32 | pf[PF_START]);
    LONGLONG liEnd = static_cast<LONGLONG>(ULONGLONG{pf[PF_END + 1]} << 32 | pf[PF_END]);
    LONGLONG liFrequency = 0;
    EngQueryPerformanceFrequency(&liFrequency);
    std::memset(pvOut, 0, 64);
    static_cast<ULONG*>(pvOut)[2] = liFrequency ? static_cast<ULONG>((liEnd - liStart) * 1000 / liFrequency) : 0;
    if (pf[PF_COUNTDOWN]) return pf[PF_COUNTDOWN];
    return (pf[PF_FLAGS] & PLAYFRAMES_CAPTURED) ? 0 : 1;
}

ULONG ulFrameDrawn(PDEV* ppdev) {
    ULONG* pf = ppdev->aulPlayFrames;
    if (!(pf[PF_FLAGS] & PLAYFRAMES_COUNT_DRAWN) || !pf[PF_COUNTDOWN]) return CI_OK;
    return --pf[PF_COUNTDOWN] == 0 ? pf[PF_ANSWER] : CI_OK;
}

// The miniport's notification block: {function, data size, data, result size, result}. The data and
// the result travel in the driver's own buffers; the caller's addresses are only copied through.
ULONG ulMmlibRequest(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn != 20) return CI_BAD_INPUT;
    ULONG aul[5];
    std::memcpy(aul, pvIn, sizeof aul);
    ULONG cjData = aul[1], cjResult = aul[3];
    if ((cjData != 4 && cjData != 32) || (cjResult != 4 && cjResult != 0) || (cjResult && !aul[4])) return CI_BAD_ARGUMENT;
    ULONG aulData[8] = {}, ulResult = 0;
    if (!PlatCopyFromUser(aulData, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(aul[2])), cjData)) return CI_BAD_ARGUMENT;
    ULONG aulBlock[5] = {aul[0], cjData, ulAddress(aulData), cjResult, cjResult ? ulAddress(&ulResult) : 0};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_MMLIB, aulBlock, sizeof aulBlock, aulBlock, sizeof aulBlock)) {
        vDebugPrint(0x10001, "No IOCTL_VIDEO_KEL_MMLIB support");
        return CI_UNSUPPORTED;
    }
    if (cjResult && !PlatCopyToUser(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(aul[4])), &ulResult, cjResult))
        return CI_BAD_ARGUMENT;
    if (pvOut) std::memcpy(pvOut, aul, cjOut < sizeof aul ? cjOut : sizeof aul);
    return CI_OK;
}

// The queue-server rows: their results go out inverted, as the escapes' do.
ULONG ulQueueServerRow(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    static const QSESCAPE kRows[] = {QSE_ALLOC, QSE_FREE, QSE_SUBMIT, QSE_ELAPSED, QSE_CONSUMED, QSE_RETIRED,
                                     QSE_QUERYCAPS, QSE_REGISTERCLIENT, QSE_UNREGISTERCLIENT, QSE_EXIT,
                                     QSE_SYNCHRONIZE, QSE_REGISTERHWND, QSE_UNREGISTERHWND, QSE_DEBUG};
    if (ulCode == 0x400300) {
        if (!(ppdev->flStatus & STAT_PM4)) return QS_ESCAPE_RESULT(0x10);
        if (!pvIn || cjIn < 4) return 122;
        return QS_ESCAPE_RESULT(ulQSInitVersion(ulWord(pvIn, 0)));
    }
    return QS_ESCAPE_RESULT(ulQSEscape(ppdev, kRows[ulCode - 0x400301], cjIn, pvIn, cjOut, pvOut));
}

// A row with a fixed output block: zeroed first, when the sizes are those required.
template <typename F>
ULONG ulFixedOut(ULONG cjIn, ULONG cjOut, PVOID pvOut, ULONG cjNeed, F fill) {
    if (cjIn != 0) return CI_BAD_INPUT;
    if (!pvOut || cjOut != cjNeed) return CI_BAD_OUTPUT;
    std::memset(pvOut, 0, cjNeed);
    return fill(static_cast<ULONG*>(pvOut));
}

ULONG ulDispatch(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    auto* pulOut = static_cast<ULONG*>(pvOut);
    switch (ulCode) {
    case 0x400001: {
        if (!pvIn || cjIn != 4) return CI_BAD_INPUT;
        if (cjOut != 0) return CI_BAD_OUTPUT;
        ULONG ulAsked = ulWord(pvIn, 0);
        if (bReportedSupported(ulAsked)) {
            vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - support for code 0x%lX", ulAsked);
            return CI_OK;
        }
        vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - code 0x%lX not supported", ulAsked);
        return CI_UNSUPPORTED;
    }
    case 0x400002:
        if (cjIn != 0) return CI_BAD_INPUT;
        if (!pvOut || cjOut != 4) return CI_BAD_OUTPUT;
        pulOut[0] = kCIVersion;
        return CI_OK;
    case 0x400100: return ulReadRegisters(ppdev->pHw, FALSE, cjIn, pvIn, cjOut, pvOut);
    case 0x400101: return ulWriteRegisters(ppdev->pHw, FALSE, cjIn, pvIn, cjOut, pvOut);
    case 0x400106: return ulReadRegisters(bSecondaryPresent(ppdev) ? ppdev->pHwSecondary : nullptr, TRUE, cjIn, pvIn, cjOut, pvOut);
    case 0x400107: return ulWriteRegisters(bSecondaryPresent(ppdev) ? ppdev->pHwSecondary : nullptr, TRUE, cjIn, pvIn, cjOut, pvOut);
    case 0x400102: return ulFixedOut(cjIn, cjOut, pvOut, 64, [](ULONG* pul) { vCpuIdentification(pul); return CI_OK; });
    case 0x400103: return ulFixedOut(cjIn, cjOut, pvOut, 64, [ppdev](ULONG* pul) { vGetAsicId(ppdev, pul); return CI_OK; });
    case 0x400104:
        if (!(ppdev->flCaps2 & CAPS2_NO_SECONDARY)) return CI_BAD_OUTPUT;
        return ulFixedOut(cjIn, cjOut, pvOut, 96, [ppdev](ULONG* pul) { vGetAccessRanges(ppdev, pul); return CI_OK; });
    case 0x400105: return ulFixedOut(cjIn, cjOut, pvOut, 88, [ppdev](ULONG* pul) { return ulChipsetIdentification(ppdev, pul); });
    case 0x40010D: return ulRegistryValue(ppdev, FALSE, cjIn, pvIn, cjOut, pvOut);
    case 0x400116: return ulRegistryValue(ppdev, TRUE, cjIn, pvIn, cjOut, pvOut);
    case 0x40010E: return ulFixedOut(cjIn, cjOut, pvOut, 64, [ppdev](ULONG* pul) { vGetRotation(ppdev, pul); return CI_OK; });
    case 0x40010F:
    case 0x400110:
        if (!pvIn || cjIn < 64) return CI_BAD_INPUT;
        if (!pvOut || cjOut < 8) return CI_BAD_ARGUMENT;
        return ulCode == 0x40010F ? ulSetRotation(ppdev, pvIn, pulOut) : ulValidateRotation(ppdev, pvIn, pulOut);
    case 0x400113:
        return ulFixedOut(cjIn, cjOut, pvOut, 24, [ppdev](ULONG* pul) {
            pul[0] = 24;
            pul[1] = ppdev->rotation.ulMouseOrientation;
            return CI_OK;
        });
    case 0x400114: {
        if (!pvIn || cjIn < 24 || ulWord(pvIn, 0) < 24) return CI_BAD_INPUT;
        if (pvOut || cjOut) return CI_BAD_ARGUMENT;
        ULONG ul = ulWord(pvIn, 1);
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_MOUSE_ORIENTATION, &ul, 4, nullptr, 0)) return CI_BAD_ARGUMENT;
        ppdev->rotation.ulMouseOrientation = ul;
        return CI_OK;
    }
    case 0x400115: {
        if (!pvIn || cjIn < 32 || ulWord(pvIn, 0) < 32) return CI_BAD_INPUT;
        if (pvOut || cjOut) return CI_BAD_ARGUMENT;
        if (ulWord(pvIn, 1) != 1) return CI_BAD_ARGUMENT;
        ULONG ul = ulWord(pvIn, 2);
        return bMiniportRequest(ppdev->hDriver, IOCTL_KEL_REGISTER_EVENT, &ul, 4, nullptr, 0) ? CI_OK : CI_BAD_ARGUMENT;
    }
    case 0x400117:
        if (!pvIn || cjIn != 64) return CI_BAD_INPUT;
        return ulPlayFrames(ppdev, pvIn, cjOut, pvOut);
    case 0x400118: return ulFrameDrawn(ppdev);
    case 0x400119:
        if (!(ppdev->flMiniportCaps2 & 0x1000)) return CI_UNSUPPORTED;
        if (!pvIn || cjIn < 16 || !pvOut || cjOut != 256) return QSERR_BAD_ESCAPE;
        if (bMiniportRequest(ppdev->hDriver, IOCTL_KEL_QUERY_WS_DATA, pvIn, 16, pvOut, 256)) return CI_OK;
        vDebugPrint(0x10001, "uMXDCECI - MXDCECI_QUERYWSDATA failed");
        return 0xFFFFFFFF;
    case 0x400200: return ulMmlibRequest(ppdev, cjIn, pvIn, cjOut, pvOut);
    default:
        if (ulCode >= 0x400300 && ulCode <= 0x40030E) return ulQueueServerRow(ppdev, ulCode, cjIn, pvIn, cjOut, pvOut);
        if (ulCode >= 0x400108 && ulCode <= 0x40010C) return CI_UNSUPPORTED;
        vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - unknown code 0x%lX", ulCode);
        return CI_UNSUPPORTED;
    }
}

}  // namespace

ULONG uMXDCECI(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    vDebugPrint(DA_CORE | DL_DECISION, "uMXDCECI - Entry");
    if (PCSTR pszName = pszCodeName(ulCode)) vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - %s", pszName);
    if (!cjIn) pvIn = nullptr;
    if (!cjOut) pvOut = nullptr;
    ULONG ul = ulDispatch(ppdev, ulCode, cjIn, pvIn, cjOut, pvOut);
    vDebugPrint(DA_CORE | DL_DECISION, "uMXDCECI - Exit (RetVal = 0x%lX)", ul);
    return ul;
}
