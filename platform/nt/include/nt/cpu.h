// The simulated processor: CPUID answers and a time-stamp counter that follows the virtual clock.
#pragma once

#include "nt/types.h"

extern "C" {
// regs receives EAX, EBX, ECX, EDX for `leaf` (and `subleaf`); an unknown leaf answers zeros.
VOID NTAPI PlatCpuid(ULONG leaf, ULONG subleaf, ULONG regs[4]);
// Whether EFLAGS bit 21 can be toggled, which is how software learns CPUID exists.
BOOLEAN NTAPI PlatCpuidPresent(VOID);
ULONGLONG NTAPI PlatReadTimeStampCounter(VOID);
}
