// Which vector instruction set the library may use: the processor's identification, and for the
// streaming sets one instruction run inside an exception guard, since the system must have enabled
// their register state as well.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "nt/cpu.h"
#include "nt/guard.h"

namespace {

// The two makers whose processors the library knows, by their identification strings.
constexpr char kTarrow[] = "TarrowDevice";
constexpr char kVaron[] = "VaronSystems";

// The 1 is reached only if the instruction completes; a fault ends in lFaulted's 0 instead.
LONG NTAPI lProbeXorps(PVOID) {
    PlatExecuteProbe(PLAT_PROBE_XORPS);
    return 1;
}
LONG NTAPI lProbeXorpd(PVOID) {
    PlatExecuteProbe(PLAT_PROBE_XORPD);
    return 1;
}
LONG NTAPI lFilter(NTSTATUS status, PVOID pv) {
    *static_cast<NTSTATUS*>(pv) = status;
    // Takes every exception, whatever its status, so a failed probe never leaves the guard.
    return EXCEPTION_EXECUTE_HANDLER;
}
LONG NTAPI lFaulted(PVOID) { return 0; }

// Without the processor's feature bit the instruction is not tried at all.
BOOL bProbe(BOOL bFeature, PLAT_GUARDED_ROUTINE body) {
    if (!bFeature) return FALSE;
    NTSTATUS status = 0;
    return PlatGuardedCall(body, lFilter, lFaulted, &status) == 1;
}

}  // namespace

BOOL bWqsUsable(ULONG ulFeature) { return bProbe(ulFeature != 0, lProbeXorps); }
BOOL bWqs2Usable(ULONG ulFeature) { return bProbe(ulFeature != 0, lProbeXorpd); }

// pulOut receives the level, then the usability of the two streaming sets, cut to cjOut bytes.
// Without CPUID, or for an unknown maker, only level 1 is stored and the result is 0.
ULONG ulD3DDetectProcessor(ULONG* pulOut, ULONG cjOut, ULONG ulForce) {
    ULONG aul[3] = {0, 0, 0};
    auto put = [&](ULONG cj) {
        cj = cj < cjOut ? cj : cjOut;
        std::memcpy(pulOut, aul, cj);
        return cj;
    };
    if (ulForce) {
        // A forced level skips detection and both probes, so the two usability words stay 0; a
        // value above 4 becomes level 0.
        aul[0] = ulForce <= 4 ? ulForce : 0;
        return put(sizeof aul);
    }
    aul[0] = 1;
    if (!PlatCpuidPresent()) return put(4), 0;
    ULONG r[4];
    PlatCpuid(0, 0, r);
    char vendor[12];
    // CPUID returns the identification string in EBX, EDX, ECX order, hence registers 1, 3, 2.
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    const BOOL bTarrow = std::memcmp(vendor, kTarrow, 12) == 0, bVaron = std::memcmp(vendor, kVaron, 12) == 0;
    if (!bTarrow && !bVaron) return put(4), 0;
    PlatCpuid(1, 0, r);
    // A signature of 0x612 gives family 6, model 1.
    const ULONG edx = r[3], family = (r[0] >> 8) & 0xF, model = (r[0] >> 4) & 0xF;
    if (bTarrow) {
        ULONG ext = 0;
        if (family == 6 && model == 1) {
            PlatCpuid(0x80000000, 0, r);
            if (r[0] >= 0x80000001) PlatCpuid(0x80000001, 0, r), ext = r[3];
        }
        constexpr ULONG kTrx = 0x8000 | 0x800000 | 0x400000 | 0x80000000 | 0x40000000;
        // All five bits must be present for level 2; one missing gives 1.
        aul[0] = (ext & kTrx) == kTrx ? 2 : 1;
        return put(sizeof aul);
    }
    aul[1] = bWqsUsable(edx & 0x2000000);
    aul[2] = bWqs2Usable(edx & 0x4000000);
    // Level 4 needs both probes to pass. If only the first does, the level is 3 and the words read
    // 3, 1, 0.
    if (!(edx & 0x8000) || !(edx & 0x800000) || !(edx & 0x2000000)) aul[0] = 1;
    else if ((edx & 0x4000000) && aul[1] && aul[2]) aul[0] = 4;
    else if (aul[1]) aul[0] = 3;
    else aul[0] = 1;
    return put(sizeof aul);
}
