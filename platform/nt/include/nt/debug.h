// Debug output and assertions. Output goes to a capture buffer that tests read and the host shows.
#pragma once

#include <cstdarg>

#include "nt/types.h"

#define DPFLTR_ERROR_LEVEL 0
#define DPFLTR_WARNING_LEVEL 1
#define DPFLTR_TRACE_LEVEL 2
#define DPFLTR_INFO_LEVEL 3
#define DPFLTR_IHVVIDEO_ID 0x4D
#define DPFLTR_IHVAUDIO_ID 0x4E
#define DPFLTR_IHVDRIVER_ID 0x4F

extern "C" {
// Formats like the platform's DbgPrint: printf conversions plus %ws/%S (wide string), %wZ (counted
// wide string), %Z (counted string) and the I64 size prefix.
ULONG DbgPrint(PCSTR format, ...);
ULONG DbgPrintEx(ULONG component, ULONG level, PCSTR format, ...);
ULONG NTAPI vDbgPrintEx(ULONG component, ULONG level, PCSTR format, va_list args);
// Counts a break into the debugger; execution goes on.
VOID NTAPI DbgBreakPoint(VOID);
VOID NTAPI RtlAssert(PVOID assertion, PVOID file, ULONG line, PCHAR message);
extern BOOLEAN KdDebuggerEnabled;
}

#define ASSERT(e) ((e) ? (void)0 : RtlAssert((PVOID) #e, (PVOID)__FILE__, __LINE__, nullptr))
#define ASSERTMSG(m, e) ((e) ? (void)0 : RtlAssert((PVOID) #e, (PVOID)__FILE__, __LINE__, (PCHAR)(m)))
#define KdPrint(args) DbgPrint args
