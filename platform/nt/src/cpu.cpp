// The simulated processor.
#include <map>

#include "internal.h"
#include "plat/nt.h"
#include "sim/clock.h"

namespace {
struct Leaf {
    ULONG regs[4];
};
struct Processor {
    // Keyed by leaf and subleaf; a leaf without subleaves is stored under subleaf 0.
    std::map<std::pair<ULONG, ULONG>, Leaf> leaves;
    bool present = true;
    ULONG mhz = 1000;
    ULONG disabled_probes = 0;  // PLAT_PROBE_* bits whose instruction set the system left off
    Processor() {
        // The registers are listed as EAX, EBX, ECX, EDX, but the vendor text is read in the order
        // EBX, EDX, ECX, hence the swapped look of the last two.
        leaves[{0, 0}] = Leaf{{1, 0x756D6953, 0x55504364, 0x6574616C}};  // "SimulatedCPU", one further leaf
        leaves[{1, 0}] = Leaf{{0x00000600, 0, 0, 0x00000011}};           // x87 and time-stamp counter
    }
};
Processor& cpu() {
    static Processor p;
    return p;
}
}  // namespace

namespace plat::nt {
void cpu_set_leaf(ULONG leaf, ULONG eax, ULONG ebx, ULONG ecx, ULONG edx, ULONG subleaf) {
    cpu().leaves[{leaf, subleaf}] = Leaf{{eax, ebx, ecx, edx}};
}
void cpu_set_present(bool cpuid_present) { cpu().present = cpuid_present; }
void cpu_set_mhz(ULONG mhz) { cpu().mhz = mhz; }
void cpu_set_probe_enabled(ULONG instruction, bool enabled) {
    if (enabled) cpu().disabled_probes &= ~instruction;
    else cpu().disabled_probes |= instruction;
}

namespace detail {
void reset_cpu() {
    // Also empties the guard stack, so it must not run inside a guarded body, which still expects
    // its frame there.
    cpu() = Processor();
    reset_guards();
}
}  // namespace detail
}  // namespace plat::nt

extern "C" VOID NTAPI PlatCpuid(ULONG leaf, ULONG subleaf, ULONG regs[4]) {
    auto& leaves = cpu().leaves;
    auto it = leaves.find({leaf, subleaf});
    // An unknown subleaf answers as subleaf 0 of the same leaf, and an unknown leaf as all zeros.
    if (it == leaves.end()) it = leaves.find({leaf, 0});
    for (int i = 0; i < 4; ++i) regs[i] = it == leaves.end() ? 0 : it->second.regs[i];
}

extern "C" BOOLEAN NTAPI PlatCpuidPresent(VOID) { return cpu().present; }

extern "C" ULONGLONG NTAPI PlatReadTimeStampCounter(VOID) {
    // g_mhz cycles per microsecond, ten clock ticks per microsecond.
    return sim::clock().now() * cpu().mhz / sim::kTicksPerUs;
}

extern "C" VOID NTAPI PlatExecuteProbe(ULONG instruction) {
    // One disabled bit in the mask is enough to raise. The raise does not return: it jumps to the
    // innermost guard, or aborts when there is none.
    if (cpu().disabled_probes & instruction) ExRaiseStatus(STATUS_ILLEGAL_INSTRUCTION);
}
