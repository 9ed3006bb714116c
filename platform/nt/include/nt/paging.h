// The processor's paging control: CR3 (page-directory base) and CR4 (paging extensions), the TLB
// reload that a CR3 write makes, and the cache write-back that WBINVD makes. The page directory and
// tables are ordinary memory at the physical addresses CR3 and the entries give.
#pragma once

#include "nt/types.h"

#define CR4_PSE 0x00000010
#define CR4_PAE 0x00000020

extern "C" {
ULONG NTAPI PlatReadCr3(VOID);
ULONG NTAPI PlatReadCr4(VOID);
VOID NTAPI PlatWriteCr3(ULONG value);
VOID NTAPI PlatWriteBackInvalidateCaches(VOID);
}
