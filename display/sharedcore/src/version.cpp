/*
 * Checks the miniport's version, reads the chip's identity and works out which features to
 * disable. The disable words come from the miniport and are then extended by rules that depend on
 * the processor, the ring and rotation. vSetUpDriverGlobals has to run before bFetchDisableFlags,
 * which reads gulProcessorFeatures.
 */
#include "sharedcore/version.h"

#include <cstring>

#include "nt/cpu.h"
#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"

namespace {
// Disable-word bits the adjustment reads or sets.
constexpr ULONG kNoPackedInteger = 0x02000000;
constexpr ULONG kNoHwPointer = 0x08000000;
constexpr ULONG kNoRing = 0x40000;
constexpr ULONG kNoRotation = 0x10000000;
constexpr ULONG kRotationOff = 0x0C00BE20;  // what rotation switches off
constexpr ULONG kNoDmaCopy = 0x40000000;
constexpr ULONG kNoWriteBack = 0xA0000;     // read pointer and time stamps
constexpr FLONG kNonPagedContexts = 0x04000000;
}  // namespace

BOOL bQueryVersion(HANDLE hDriver, MINIPORT_VERSION* pmv, PCSTR pszFailed) {
    std::memset(pmv, 0, sizeof *pmv);
    pmv->ulVersion = 1;
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_VERSION, pmv, sizeof *pmv, pmv, sizeof *pmv)) {
        vDebugPrint(DA_CORE | DL_DECISION, "%s", pszFailed);
        // All ones marks a request that failed and was traced here. bFetchDisableFlags looks for
        // it to avoid a second trace, and so tells it from a miniport that answered with another
        // version or status.
        pmv->ulStatus = ~0u;
    }
    return pmv->ulStatus == 0 && pmv->ulVersion == 1;
}

BOOL bDetectAccelerator(HANDLE hDriver, const ACCELERATORFIELDS* pf) {
    MINIPORT_VERSION mv;
    if (!bQueryVersion(hDriver, &mv, gVersionTraces.pszDetect)) return FALSE;
    // Without pf the call is a mere probe for a matching miniport.
    if (!pf) return TRUE;
    *pf->pulAsicFamily = mv.ulAsicFamily;
    *pf->pulPciDeviceId = mv.ulPciDeviceId;
    *pf->pulRevisionId = mv.ulRevisionId;
    *pf->pulMemoryType = mv.ulMemoryType;
    *pf->pulMiniportInfo7 = mv.ulMiniportInfo7;
    *pf->pflAsicCaps = mv.flAsicCaps;
    *pf->pflAsicCaps2 = mv.flAsicCaps2;
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_PAGE_SIZE, nullptr, 0, pf->pulPageSize, sizeof(ULONG))) {
        vDebugPrint(DA_CORE | DL_DECISION, "DetectAccelerator - failed to get page size");
        return FALSE;
    }
    return TRUE;
}

// w must hold six words, 24 bytes.
BOOL bFetchDisableFlags(HANDLE hDriver, ULONG* w) {
    MINIPORT_VERSION mv;
    if (!bQueryVersion(hDriver, &mv, gVersionTraces.pszFetch)) {
        if (mv.ulStatus != ~0u) vDebugPrint(DA_CORE | DL_DECISION, "bFetchDisableFlags - failed version check");
        return FALSE;
    }
    std::memset(w, 0, 24);
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_DISABLE_FLAGS, nullptr, 0, w, 24)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bFetchDisableFlags - failed to get disable flags");
        return FALSE;
    }
    if (!(gulProcessorFeatures & 0x10)) w[0] |= kNoPackedInteger;
    // Without the hardware pointer both top bits of w[1] are set. The next line makes the lower of
    // the two imply the higher when it came from the miniport alone.
    if (w[0] & kNoHwPointer) w[1] |= 0xC0000000;
    if (w[1] & 0x40000000) w[1] |= 0x80000000;
    // Has to precede the kNoRotation test below: a missing ring rules out rotation, and then the
    // features listed in kRotationOff may stay on.
    if ((w[0] & kNoRing) || mv.ulRotation == 0) {
        w[0] |= kNoRotation;
        w[3] |= 0x10000;
    }
    if (!(w[0] & kNoRotation)) {
        w[0] |= kRotationOff;
        w[3] |= 0x1000;
    }
    if (w[0] & (0x1 | kNoRing)) w[0] |= kNoDmaCopy;
    return TRUE;
}

BOOL bStoreDisableFlags(HANDLE hDriver, FLONG flStatus, FLONG* const apfl[4]) {
    ULONG w[6];
    if (!bFetchDisableFlags(hDriver, w)) return FALSE;
    // Hardware contexts in pageable memory: the chip may not write back into them.
    if (!(flStatus & kNonPagedContexts)) w[0] |= kNoWriteBack;
    // Of the six words the first four are handed out. If the fetch failed, the destinations are
    // left as they were.
    for (int i = 0; i < 4; ++i) *apfl[i] = w[i];
    return TRUE;
}

ULONG ulQueryProcessorFeatures() {
    DWORD dwFeatures = 0;
    if (!EngQuerySystemAttribute(EngProcessorFeature, &dwFeatures)) return 2;
    ULONG fl = 0;
    if (dwFeatures & KF_PACKED_INTEGER) fl = 0x10;
    if (dwFeatures & KF_TRX) fl |= 0x20 | 0x10000;
    if (dwFeatures & KF_STREAMING_SIMD) fl |= 0x40 | 0x100 | 0x1000;
    ULONG aulRegs[4] = {};
    PlatCpuid(1, 0, aulRegs);
    if (aulRegs[3] & 0x10) fl |= 0x4;
    // Packed-integer instructions share the floating-point registers, so without a buffer to save
    // those the feature is withdrawn. bFetchDisableFlags then sets kNoPackedInteger.
    if (gcjFloatSave == 0 || gpvFloatSave == nullptr) fl &= ~0x10u;
    return fl;
}

VOID vSetUpDriverGlobals() {
    // Called with no buffer, this returns the size needed. The order matters: size, then buffer,
    // then features, because ulQueryProcessorFeatures reads the first two. A repeated call keeps
    // the existing buffer.
    if (gcjFloatSave == 0) gcjFloatSave = EngSaveFloatingPointState(nullptr, 0);
    if (!gpvFloatSave && gcjFloatSave)
        gpvFloatSave = DbgEngAllocMem(0x80000000, FL_ZERO_MEMORY | FL_NONPAGED_MEMORY, gcjFloatSave, ALLOC_TAG);
    gulProcessorFeatures = ulQueryProcessorFeatures();
}
