#include <gtest/gtest.h>

#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {

struct Probe {
    ULONG instruction;
    NTSTATUS seen = 0;
    int handled = 0;
};

LONG NTAPI run_probe(PVOID c) {
    PlatExecuteProbe(static_cast<Probe*>(c)->instruction);
    return 1;
}
LONG NTAPI record(NTSTATUS code, PVOID c) {
    static_cast<Probe*>(c)->seen = code;
    return EXCEPTION_EXECUTE_HANDLER;
}
LONG NTAPI pass_on(NTSTATUS, PVOID) { return EXCEPTION_CONTINUE_SEARCH; }
LONG NTAPI handled(PVOID c) {
    ++static_cast<Probe*>(c)->handled;
    return 0;
}
LONG NTAPI inner_guard_passes_on(PVOID c) { return PlatGuardedCall(run_probe, pass_on, handled, c); }

using Guard = plat::testing::Machine;

TEST_F(Guard, AProbeOfAnInstructionSetTheSystemLeftOffFaultsIntoTheGuard) {
    for (ULONG set : {ULONG{PLAT_PROBE_XORPS}, ULONG{PLAT_PROBE_XORPD}}) {
        SCOPED_TRACE(set);
        Probe p{set};
        EXPECT_EQ(PlatGuardedCall(run_probe, record, handled, &p), 1);  // enabled: the body completes
        EXPECT_EQ(p.handled, 0);
        plat::nt::cpu_set_probe_enabled(set, false);
        EXPECT_EQ(PlatGuardedCall(run_probe, record, handled, &p), 0);
        EXPECT_EQ(p.seen, STATUS_ILLEGAL_INSTRUCTION);
        EXPECT_EQ(p.handled, 1);
        // The other set is unaffected.
        Probe other{set == PLAT_PROBE_XORPS ? ULONG{PLAT_PROBE_XORPD} : ULONG{PLAT_PROBE_XORPS}};
        EXPECT_EQ(PlatGuardedCall(run_probe, record, handled, &other), 1);
        plat::nt::cpu_set_probe_enabled(set, true);
    }
}

TEST_F(Guard, AFilterThatPassesTheFaultOnLetsTheOuterGuardTakeIt) {
    plat::nt::cpu_set_probe_enabled(PLAT_PROBE_XORPD, false);
    Probe p{PLAT_PROBE_XORPD};
    EXPECT_EQ(PlatGuardedCall(inner_guard_passes_on, record, handled, &p), 0);
    EXPECT_EQ(p.handled, 1);  // only the outer handler ran
    EXPECT_EQ(p.seen, STATUS_ILLEGAL_INSTRUCTION);
    // A later guard starts clean: nothing of the abandoned inner one is left.
    plat::nt::cpu_set_probe_enabled(PLAT_PROBE_XORPD, true);
    EXPECT_EQ(PlatGuardedCall(run_probe, record, handled, &p), 1);
}

TEST_F(Guard, ARaiseOutsideEveryGuardStopsTheMachine) {
    EXPECT_DEATH(ExRaiseStatus(STATUS_ILLEGAL_INSTRUCTION), "outside every guard");
}

}  // namespace
