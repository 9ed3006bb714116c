// The driver's debug print mask, its trace and error-report forms, and the circular debug log.
#pragma once

#include "nt/kernel.h"

#define DBG_NONE 0x00000000
#define DBG_PRINT 0x00000001
#define DBG_WARNING 0x00000002
#define DBG_ERR 0x00000004
#define DBG_INIT 0x00000008
#define DBG_STREAM 0x00000010
#define DBG_POWER 0x00000020
#define DBG_DMA 0x00000040
#define DBG_CTRLRREGS 0x00000080
#define DBG_CODECREGS 0x00000100
#define DBG_SPKR_CONFIG 0x00000200
#define DBG_PROP_HNDLR 0x00000400
#define DBG_MISC 0x00001000
#define DBG_ALL 0xffffffff

extern ULONG ulDebugLvl;

// A trace: the source's prefix, the line and a blank, the text, a line end; only under its mask.
#define DOUT(level, args)                \
    do {                                 \
        if (ulDebugLvl & (level)) {      \
            DbgPrint("%s", STR_MODULENAME); \
            DbgPrint("%d ", __LINE__);   \
            DbgPrint args;               \
            DbgPrint("\n");              \
        }                                \
    } while (0)

// An error report, printed whatever the mask holds.
void ReportError(const char* prefix, const char* file, int line, const char* message);
#define DERR(message) ReportError(STR_MODULENAME, STR_FILENAME, __LINE__, message)

typedef struct {
    ULONG Code;
    ULONG Arg1;
    ULONG Arg2;
    ULONG Arg3;
} DEBUG_LOG_ENTRY;

#define DEBUG_LOG_ENTRIES 1000
extern DEBUG_LOG_ENTRY* DebugLog;
extern PULONG DebugLogIndex;

NTSTATUS AllocateDebugLog();
void FreeDebugLog();
void DebugLogWrite(ULONG Code, ULONG Arg1, ULONG Arg2, ULONG Arg3);

// Pointers go into the log as their 32-bit value.
inline ULONG LogPtr(const void* p) { return (ULONG)(ULONG_PTR)p; }
