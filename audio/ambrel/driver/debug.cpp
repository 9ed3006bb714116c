// Error reports and the debug log.
#include "ambrel/driver/debug.h"

ULONG ulDebugLvl = DBG_WARNING | DBG_ERR;
DEBUG_LOG_ENTRY* DebugLog = nullptr;
PULONG DebugLogIndex = nullptr;

namespace {
const ULONG kLogTag = MakePoolTag("gLog");
}

void ReportError(const char* prefix, const char* file, int line, const char* message) {
    DbgPrint("\n");
    DbgPrint("%sError reported in file %s, line %d\n", prefix, file, line);
    DbgPrint("%s%s\n", prefix, message);
}

NTSTATUS AllocateDebugLog() {
    DebugLog = static_cast<DEBUG_LOG_ENTRY*>(
        ExAllocatePoolWithTag(NonPagedPool, DEBUG_LOG_ENTRIES * sizeof(DEBUG_LOG_ENTRY), kLogTag));
    if (!DebugLog) return STATUS_INSUFFICIENT_RESOURCES;
    DebugLogIndex = static_cast<PULONG>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ULONG), kLogTag));
    if (!DebugLogIndex) {
        ExFreePoolWithTag(DebugLog, kLogTag);
        DebugLog = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(DebugLog, DEBUG_LOG_ENTRIES * sizeof(DEBUG_LOG_ENTRY));
    *DebugLogIndex = 0;
    return STATUS_SUCCESS;
}

void FreeDebugLog() {
    if (DebugLog) ExFreePoolWithTag(DebugLog, kLogTag);
    if (DebugLogIndex) ExFreePoolWithTag(DebugLogIndex, kLogTag);
    DebugLog = nullptr;
    DebugLogIndex = nullptr;
}

void DebugLogWrite(ULONG Code, ULONG Arg1, ULONG Arg2, ULONG Arg3) {
    if (!DebugLog || !DebugLogIndex) return;
    // The index is kept in range even when two writers race for one entry.
    ULONG i = *DebugLogIndex % DEBUG_LOG_ENTRIES;
    ULONG next = (i + 1) % DEBUG_LOG_ENTRIES;
    *DebugLogIndex = next;
    DebugLog[i] = {Code, Arg1, Arg2, Arg3};
    DebugLog[next] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
}
