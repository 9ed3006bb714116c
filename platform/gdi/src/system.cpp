// Debug output, time, the processor's features and the floating-point state service.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine.h"
#include "nt/cpu.h"
#include "nt/debug.h"
#include "nt/time.h"
#include "plat/gdi.h"

namespace {

// Reported to callers until fp_set_save_size changes it; the record actually written, FpSave, is
// smaller.
constexpr ULONG kFpDefaultSize = 136;
constexpr ULONG kFpMagic = MakePoolTag("FPsv");

// The record placed at the start of the caller's buffer. It goes in and out through memcpy, so the
// buffer needs no particular alignment.
struct FpSave {
    ULONG magic;
    USHORT control_word;
    ULONG mxcsr;
};

ULONG g_fp_size = kFpDefaultSize;
unsigned g_fp_saves = 0, g_fp_restores = 0;
bool g_attribute_fails = false;
std::optional<long long> g_frequency;

void start_state() {
    g_fp_size = kFpDefaultSize;
    g_fp_saves = g_fp_restores = 0;
    g_attribute_fails = false;
    g_frequency.reset();
}
plat::gdi::detail::ResetHook hook(start_state);

}  // namespace

namespace plat::gdi {
// Zero is kept and makes each save fail. Any other size is raised to at least sizeof(FpSave), so 1
// becomes 12 with a 32-bit ULONG; the save compares the buffer with g_fp_size alone and relies on
// this for its memcpy to fit.
void fp_set_save_size(ULONG bytes) { g_fp_size = bytes == 0 ? 0 : std::max<ULONG>(bytes, sizeof(FpSave)); }
unsigned fp_saves() { return g_fp_saves; }
unsigned fp_restores() { return g_fp_restores; }
void fail_system_attribute(bool fail) { g_attribute_fails = fail; }
void perf_set_frequency(std::optional<long long> frequency) { g_frequency = frequency; }
}  // namespace plat::gdi

extern "C" {

VOID APIENTRY EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap) {
    // The prefix goes through "%s" so that a percent sign in it is printed as text; only
    // DebugMessage is a format that consumes ap.
    if (StandardPrefix) DbgPrint("%s", StandardPrefix);
    if (DebugMessage) vDbgPrintEx(DPFLTR_IHVVIDEO_ID, DPFLTR_ERROR_LEVEL, DebugMessage, ap);
}

VOID APIENTRY EngDebugBreak(VOID) { DbgBreakPoint(); }

VOID APIENTRY EngQueryPerformanceCounter(LONGLONG* pPerformanceCount) {
    if (pPerformanceCount) *pPerformanceCount = KeQueryPerformanceCounter(nullptr).QuadPart;
}

VOID APIENTRY EngQueryPerformanceFrequency(LONGLONG* pFrequency) {
    LARGE_INTEGER frequency;
    KeQueryPerformanceCounter(&frequency);
    // A frequency set by perf_set_frequency replaces the kernel's value, while the counter itself
    // keeps its real rate.
    if (pFrequency) *pFrequency = g_frequency ? *g_frequency : frequency.QuadPart;
}

BOOL APIENTRY EngQuerySystemAttribute(ENG_SYSTEM_ATTRIBUTE CapNum, PDWORD pCapability) {
    // On FALSE the caller's variable is left untouched.
    if (!pCapability || g_attribute_fails) return FALSE;
    switch (CapNum) {
    case EngProcessorFeature: {
        DWORD features = 0;
        if (PlatCpuidPresent()) {
            ULONG r[4];
            PlatCpuid(1, 0, r);
            // The array holds EAX, EBX, ECX and EDX in that order, so index 3 is the feature word
            // of leaf 1.
            const ULONG edx = r[3];
            if (edx & (1u << 4)) features |= KF_RDTSC;
            if (edx & (1u << 15)) features |= KF_CMOV;
            if (edx & (1u << 23)) features |= KF_PACKED_INTEGER;
            if (edx & (1u << 25)) features |= KF_STREAMING_SIMD;
            if (edx & (1u << 26)) features |= KF_STREAMING_SIMD2;
            // The highest extended leaf is asked for first, since the answer to a leaf the
            // processor lacks means nothing.
            PlatCpuid(0x80000000u, 0, r);
            if (r[0] >= 0x80000001u) {
                PlatCpuid(0x80000001u, 0, r);
                if (r[3] & (1u << 31)) features |= KF_TRX;
            }
        }
        *pCapability = features;
        // A processor without CPUID still succeeds, with no feature bits set.
        return TRUE;
    }
    case EngNumberOfProcessors:
        *pCapability = 1;
        return TRUE;
    default:
        return FALSE;
    }
}

// Called twice: a null buffer returns the size needed, a real one returns TRUE or FALSE. A size of
// zero tells the caller that no state can be saved.
ULONG APIENTRY EngSaveFloatingPointState(VOID* pBuffer, ULONG cjBufferSize) {
    if (!pBuffer) return g_fp_size;
    if (g_fp_size == 0 || cjBufferSize < g_fp_size) {
        plat::gdi::detail::report("EngSaveFloatingPointState: buffer smaller than the state");
        return FALSE;
    }
    FpSave save{kFpMagic, 0, 0};
    asm volatile("fnstcw %0" : "=m"(save.control_word));
    save.mxcsr = __builtin_ia32_stmxcsr();
    std::memcpy(pBuffer, &save, sizeof save);
    ++g_fp_saves;
    return TRUE;
}

BOOL APIENTRY EngRestoreFloatingPointState(VOID* pBuffer) {
    FpSave save;
    if (!pBuffer) return FALSE;
    // No length is passed in, so the buffer must hold at least sizeof(FpSave) bytes even when it
    // was never filled by a save.
    std::memcpy(&save, pBuffer, sizeof save);
    if (save.magic != kFpMagic) {
        plat::gdi::detail::report("EngRestoreFloatingPointState: the buffer holds no saved state");
        return FALSE;
    }
    asm volatile("fldcw %0" : : "m"(save.control_word));
    __builtin_ia32_ldmxcsr(save.mxcsr);
    save.magic = 0;  // a state is restored once
    // Writing the cleared magic back is what makes a second restore from the same buffer fail the
    // check above.
    std::memcpy(pBuffer, &save, sizeof save);
    ++g_fp_restores;
    return TRUE;
}
}
