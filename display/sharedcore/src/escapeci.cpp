#include "sharedcore/escapeci.h"

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"
#include "sharedcore/version.h"
#include "nt/hal.h"

#include <cstring>

#define IOCTL_KEL_CHIPSET_ID 0x232164
#define IOCTL_KEL_GET_REGISTRY 0x232180
#define IOCTL_KEL_SET_REGISTRY 0x2321A0
#define IOCTL_KEL_VALIDATE_ROTATION 0x232188
#define IOCTL_KEL_SET_ROTATION 0x23218C
#define IOCTL_KEL_REGISTER_EVENT 0x2321A4
#define IOCTL_KEL_MOUSE_ORIENTATION 0x2321A8
#define IOCTL_KEL_MMLIB 0x23212C

namespace {

ULONG ulEscAddress(const VOID* pv) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pv)); }

constexpr ULONG kMaxRegistryName = 256;   // characters, with the terminating zero

constexpr ULONG kMaxRegistryData = 0x1000;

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

PCSTR pszCICodeName(ULONG ulCode) {
    for (const CODE& c : kNames)
        if (c.ulCode == ulCode) return c.pszName;
    return nullptr;
}

BOOL bCIReportedSupported(ULONG ulCode) {
    return ulCode == 0x400001 || ulCode == 0x400002 || (ulCode >= 0x400100 && ulCode <= 0x400110) ||
           (ulCode >= 0x400113 && ulCode <= 0x400119) || ulCode == 0x400200 || (ulCode >= 0x400300 && ulCode <= 0x40030E);
}

// The register rows read or write the controller's window from the dword index in word 1; the count
// comes from the block sizes the caller gave, never from beyond them.
ULONG ulCIReadRegisters(BYTE* pjMMIO, BOOL bSecondary, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 12) return CI_BAD_INPUT;
    if (!pvOut || cjOut < 12) return CI_BAD_OUTPUT;
    if (!pjMMIO) return CI_NO_HARDWARE;
    ULONG ulIndex = ulEscWord(pvIn, 1), c = (cjOut - 8) / 4;
    if (!bRegistersInWindow(ulIndex, c)) return CI_BAD_ARGUMENT;
    vDebugPrint(DA_CORE | DL_ESCAPE, bSecondary ? "uMXDCECI - reading 2nd MMR 0x%lX" : "uMXDCECI - reading MMR 0x%lX",
                ulIndex);
    auto* pul = static_cast<ULONG*>(pvOut);
    pul[0] = cjOut;
    pul[1] = ulIndex;
    for (ULONG i = c; i-- > 0;) pul[2 + i] = READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pjMMIO) + ulIndex + i);
    return CI_OK;
}

ULONG ulCIWriteRegisters(BYTE* pjMMIO, BOOL bSecondary, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 12) return CI_BAD_INPUT;
    if (pvOut || cjOut) return CI_BAD_ARGUMENT;
    if (!pjMMIO) return CI_NO_HARDWARE;
    ULONG cjBlock = ulEscWord(pvIn, 0);
    if (cjBlock < 12 || cjBlock > cjIn) return CI_BAD_INPUT;
    ULONG ulIndex = ulEscWord(pvIn, 1), c = (cjBlock - 8) / 4;
    if (!bRegistersInWindow(ulIndex, c)) return CI_BAD_ARGUMENT;
    vDebugPrint(DA_CORE | DL_ESCAPE, bSecondary ? "uMXDCECI - writing 2nd MMR 0x%lX" : "uMXDCECI - writing MMR 0x%lX",
                ulIndex);
    for (ULONG i = c; i-- > 0;) WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pjMMIO) + ulIndex + i, ulEscWord(pvIn, 2 + i));
    return CI_OK;
}

VOID vCpuIdentification(ULONG* pul, ULONG f) {
    pul[0] = 64;
    pul[1] = (!(f & 0x1) ? 0x1 : 0) | ((f & 0x10) ? 0x4 : 0) | ((f & 0x20) ? 0x8 : 0) | ((f & 0x1000) ? 0x10 : 0) |
             ((f & 0x40) ? 0x20 : 0);
    pul[2] = (f & 0x2) ? 0xFFFFFFFF
                       : ((f & 0x100) ? 0x1 : 0) | ((f & 0x10000) ? 0x10000 : 0) | ((f & 0x1000000) ? 0x100000 : 0);
}

constexpr ULONG FourCC(const char (&s)[5]) {
    return ULONG(BYTE(s[0])) | ULONG(BYTE(s[1])) << 8 | ULONG(BYTE(s[2])) << 16 | ULONG(BYTE(s[3])) << 24;
}

// A registry value named by the caller: the name and the data are copied between the caller's memory
// and the driver's own buffers, which alone the miniport is given.
ULONG ulRegistryValue(HANDLE hDriver, BOOL bSet, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 64) return CI_BAD_INPUT;
    if (!pvOut || cjOut < 64) return CI_BAD_OUTPUT;
    auto* pszUserName = reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(ulEscWord(pvIn, 2)));
    ULONG cjData = ulEscWord(pvIn, 3);
    PVOID pvUserData = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ulEscWord(pvIn, 4)));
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
        ULONG aulBlock[3] = {ulEscAddress(pszName), ulEscAddress(pjData), cjData};
        if (!bMiniportRequest(hDriver, bSet ? IOCTL_KEL_SET_REGISTRY : IOCTL_KEL_GET_REGISTRY, aulBlock,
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

ULONG ulValidateRotation(const CIMAP& map, PVOID pvIn, ULONG* pulOut) {
    pulOut[0] = 8;
    pulOut[1] = 0;
    ULONG ul;
    ULONG ulAngle = ulEscWord(pvIn, 4);
    if (ulEscWord(pvIn, 0) < 64) ul = CI_BAD_INPUT;
    else if (ulEscWord(pvIn, 3) == 8 || ulEscWord(pvIn, 3) == 24) ul = CI_BAD_INPUT;
    else if (map.cOverlaySurfaces) ul = CI_OVERLAYS;
    else if (ulAngle <= 3 && bMiniportRequest(map.hDriver, IOCTL_KEL_VALIDATE_ROTATION, &ulAngle, 4, nullptr, 0))
        ul = CI_OK;
    else ul = CI_BAD_ARGUMENT;
    pulOut[1] = ul;
    return ul;
}

ULONG ulSetRotation(const CIMAP& map, PVOID pvIn, ULONG* pulOut) {
    if (ULONG ul = ulValidateRotation(map, pvIn, pulOut)) return ul;
    ULONG ulAngle = ulEscWord(pvIn, 4);
    if (ulAngle > 3 || !bMiniportRequest(map.hDriver, IOCTL_KEL_SET_ROTATION, &ulAngle, 4, nullptr, 0))
        return CI_BAD_ARGUMENT;
    *map.pulRotation = ulAngle;
    return CI_OK;
}

ULONG ulSetMouseOrientation(const CIMAP& map, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 24 || ulEscWord(pvIn, 0) < 24) return CI_BAD_INPUT;
    if (pvOut || cjOut) return CI_BAD_ARGUMENT;
    ULONG ul = ulEscWord(pvIn, 1);
    if (!bMiniportRequest(map.hDriver, IOCTL_KEL_MOUSE_ORIENTATION, &ul, 4, nullptr, 0)) return CI_BAD_ARGUMENT;
    *map.pulMouseOrientation = ul;
    return CI_OK;
}

ULONG ulRegisterEvent(HANDLE hDriver, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 32 || ulEscWord(pvIn, 0) < 32) return CI_BAD_INPUT;
    if (pvOut || cjOut) return CI_BAD_ARGUMENT;
    if (ulEscWord(pvIn, 1) != 1) return CI_BAD_ARGUMENT;
    ULONG ul = ulEscWord(pvIn, 2);
    return bMiniportRequest(hDriver, IOCTL_KEL_REGISTER_EVENT, &ul, 4, nullptr, 0) ? CI_OK : CI_BAD_ARGUMENT;
}

// The miniport's notification block: {function, data size, data, result size, result}. The data and
// the result travel in the driver's own buffers; the caller's addresses are only copied through.
ULONG ulMmlibRequest(HANDLE hDriver, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn != 20) return CI_BAD_INPUT;
    ULONG aul[5];
    std::memcpy(aul, pvIn, sizeof aul);
    ULONG cjData = aul[1], cjResult = aul[3];
    if ((cjData != 4 && cjData != 32) || (cjResult != 4 && cjResult != 0) || (cjResult && !aul[4])) return CI_BAD_ARGUMENT;
    ULONG aulData[8] = {}, ulResult = 0;
    if (!PlatCopyFromUser(aulData, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(aul[2])), cjData)) return CI_BAD_ARGUMENT;
    ULONG aulBlock[5] = {aul[0], cjData, ulEscAddress(aulData), cjResult, cjResult ? ulEscAddress(&ulResult) : 0};
    if (!bMiniportRequest(hDriver, IOCTL_KEL_MMLIB, aulBlock, sizeof aulBlock, aulBlock, sizeof aulBlock)) {
        vDebugPrint(0x10001, "No IOCTL_VIDEO_KEL_MMLIB support");
        return CI_UNSUPPORTED;
    }
    if (cjResult && !PlatCopyToUser(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(aul[4])), &ulResult, cjResult))
        return CI_BAD_ARGUMENT;
    if (pvOut) std::memcpy(pvOut, aul, cjOut < sizeof aul ? cjOut : sizeof aul);
    return CI_OK;
}

constexpr ULONG kCIVersion = 0x10025;

// The rows both drivers serve alike; FALSE for a code not among them.
BOOL bSharedRow(const CIMAP& map, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut, ULONG* pul) {
    auto* pulOut = static_cast<ULONG*>(pvOut);
    switch (ulCode) {
    case 0x400001:
        if (!pvIn || cjIn != 4) *pul = CI_BAD_INPUT;
        else if (cjOut != 0) *pul = CI_BAD_OUTPUT;
        else if (bCIReportedSupported(ulEscWord(pvIn, 0))) {
            vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - support for code 0x%lX", ulEscWord(pvIn, 0));
            *pul = CI_OK;
        } else {
            vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - code 0x%lX not supported", ulEscWord(pvIn, 0));
            *pul = CI_UNSUPPORTED;
        }
        return TRUE;
    case 0x400002:
        if (cjIn != 0) *pul = CI_BAD_INPUT;
        else if (!pvOut || cjOut != 4) *pul = CI_BAD_OUTPUT;
        else pulOut[0] = kCIVersion, *pul = CI_OK;
        return TRUE;
    case 0x400100: *pul = ulCIReadRegisters(map.apjMMIO[0], FALSE, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x400101: *pul = ulCIWriteRegisters(map.apjMMIO[0], FALSE, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x400106: *pul = ulCIReadRegisters(map.apjMMIO[1], TRUE, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x400107: *pul = ulCIWriteRegisters(map.apjMMIO[1], TRUE, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x400102:
        *pul = ulFixedOut(cjIn, cjOut, pvOut, 64, [](ULONG* p) {
            vCpuIdentification(p, gulProcessorFeatures);
            return CI_OK;
        });
        return TRUE;
    case 0x40010D: *pul = ulRegistryValue(map.hDriver, FALSE, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x400116: *pul = ulRegistryValue(map.hDriver, TRUE, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x40010F:
    case 0x400110:
        if (!pvIn || cjIn < 64) *pul = CI_BAD_INPUT;
        else if (!pvOut || cjOut < 8) *pul = CI_BAD_ARGUMENT;
        else *pul = ulCode == 0x40010F ? ulSetRotation(map, pvIn, pulOut) : ulValidateRotation(map, pvIn, pulOut);
        return TRUE;
    case 0x400113:
        *pul = ulFixedOut(cjIn, cjOut, pvOut, 24, [&map](ULONG* p) {
            p[0] = 24;
            p[1] = *map.pulMouseOrientation;
            return CI_OK;
        });
        return TRUE;
    case 0x400114: *pul = ulSetMouseOrientation(map, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x400115: *pul = ulRegisterEvent(map.hDriver, cjIn, pvIn, cjOut, pvOut); return TRUE;
    case 0x400200: *pul = ulMmlibRequest(map.hDriver, cjIn, pvIn, cjOut, pvOut); return TRUE;
    default:
        if (ulCode < 0x400108 || ulCode > 0x40010C) return FALSE;
        *pul = CI_UNSUPPORTED;
        return TRUE;
    }
}

}  // namespace

ULONG ulCIDispatch(const CIMAP& map, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut, PFN_CIROWS pfnOwn,
                   PVOID pvDevice) {
    vDebugPrint(DA_CORE | DL_DECISION, "uMXDCECI - Entry");
    if (PCSTR pszName = pszCICodeName(ulCode)) vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - %s", pszName);
    if (!cjIn) pvIn = nullptr;
    if (!cjOut) pvOut = nullptr;
    ULONG ul;
    if (!bSharedRow(map, ulCode, cjIn, pvIn, cjOut, pvOut, &ul)) ul = pfnOwn(pvDevice, ulCode, cjIn, pvIn, cjOut, pvOut);
    vDebugPrint(DA_CORE | DL_DECISION, "uMXDCECI - Exit (RetVal = 0x%lX)", ul);
    return ul;
}

VOID vGetAsicId(const ASICID& id, ULONG* pul) {
    struct KIND {
        ULONG ul, ulKind;
    };
    static const KIND kKinds[] = {{FourCC("SDS1"), 16}, {FourCC("SDS2"), 16}, {FourCC("DGD1"), 256}, {FourCC("SGD1"), 256},
                                  {FourCC("DGN1"), 256}, {FourCC("SGS1"), 32}, {FourCC("SGS2"), 32}};
    pul[0] = 64;
    pul[2] = id.ulIds;
    pul[3] = id.ulFamily;
    pul[4] = id.ulRevision;
    pul[5] = id.cjVideoMemory;
    pul[7] = id.ulInfo7;
    pul[1] = 0x2;
    for (const KIND& k : kKinds)
        if (k.ul == id.ulMemoryType) {
            pul[6] = k.ulKind;
            pul[1] |= 0x1;
        }
    if (!(pul[1] & 0x1)) vDebugPrint(0x10001, "Unknow memory type 0x%08lx\n", id.ulMemoryType);
}

VOID vGetAccessRanges(const ACCESSRANGES& r, ULONG* pul) {
    pul[0] = 96;
    pul[4] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(r.pjMMIO));
    pul[6] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(r.pjVideoMemory));
    pul[7] = r.pulAddressSpace[0];
    pul[8] = r.pulAddressSpace[3];
    pul[9] = r.pulAddressSpace[2];
    pul[10] = r.cx;
    pul[11] = r.cy;
    pul[12] = r.cjPel;
    if (r.bRotation && r.ulRotation > 3) vDebugPrint(DL_FAIL, "uMXDCECI - bad rotation angle!");
    pul[13] = r.bRotation ? r.ulRotation : 0;
    pul[1] = 0x08 | 0x10 | 0x20 | 0x40;
}

VOID vGetRotation(ULONG cx, ULONG cy, ULONG ulBpp, ULONG ulRotation, ULONG* pul) {
    pul[0] = 64;
    pul[1] = cx;
    pul[2] = cy;
    pul[3] = ulBpp;
    if (ulRotation > 3) vDebugPrint(DL_FAIL, "uMXDCECI - bad rotation angle!");
    pul[4] = ulRotation;
}

ULONG ulChipsetIdentification(HANDLE hDriver, BOOL bNoCaps, ULONG* pul) {
    pul[0] = 88;
    USHORT aw[8] = {};
    if (!bMiniportRequest(hDriver, IOCTL_KEL_CHIPSET_ID, nullptr, 0, aw, sizeof aw)) return CI_NO_HARDWARE;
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
    if (!bNoCaps) pul[2] = reinterpret_cast<const BYTE*>(aw)[8] & 0x7;
    return CI_OK;
}
