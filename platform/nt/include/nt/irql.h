// Interrupt request levels of the simulated processor, and the check pageable code makes.
#pragma once

#include "nt/types.h"

#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define PROFILE_LEVEL 27
#define CLOCK_LEVEL 28
#define IPI_LEVEL 29
#define POWER_LEVEL 30
#define HIGH_LEVEL 31

extern "C" {
KIRQL NTAPI KeGetCurrentIrql(VOID);
VOID NTAPI KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql);
VOID NTAPI KeLowerIrql(KIRQL new_irql);
KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID);
// Reports code marked pageable that runs above APC level: prints the platform's message and asserts.
VOID NTAPI PlatCheckPageableCode(VOID);
}

#define PAGED_CODE() PlatCheckPageableCode()
