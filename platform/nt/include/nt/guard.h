// Structured exception guards, and the vector-instruction probes a driver runs inside one. The
// simulated processor never faults by itself: a test says which instruction sets the system has not
// enabled, and a probe of such a set raises STATUS_ILLEGAL_INSTRUCTION as the real instruction would.
#pragma once

#include "nt/types.h"

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define STATUS_ILLEGAL_INSTRUCTION ((NTSTATUS)0xC000001DL)

// Instructions PlatExecuteProbe can run: an exclusive-or of xmm0 with itself in each set.
#define PLAT_PROBE_XORPS 1  // the first streaming vector set
#define PLAT_PROBE_XORPD 2  // its double-precision successor

extern "C" {
typedef LONG(NTAPI* PLAT_GUARDED_ROUTINE)(PVOID context);
typedef LONG(NTAPI* PLAT_EXCEPTION_FILTER)(NTSTATUS code, PVOID context);

// Runs body(context) inside a guard. An exception raised in it goes to filter: EXCEPTION_EXECUTE_HANDLER
// abandons the body and returns handler(context); EXCEPTION_CONTINUE_SEARCH hands it to the guard outside.
// Without an exception the body's own value is returned.
LONG NTAPI PlatGuardedCall(PLAT_GUARDED_ROUTINE body, PLAT_EXCEPTION_FILTER filter, PLAT_GUARDED_ROUTINE handler,
                           PVOID context);
// Raises `status`; outside every guard this is a fatal fault (reported, the test stops).
[[noreturn]] VOID NTAPI ExRaiseStatus(NTSTATUS status);
// Executes one probe instruction (PLAT_PROBE_*); raises when the system has not enabled its set.
VOID NTAPI PlatExecuteProbe(ULONG instruction);
}
