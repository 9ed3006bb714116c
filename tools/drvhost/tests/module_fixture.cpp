// A module for the module-rule tests. Built twice: as clean kernel code, and with a call into the C
// heap, which no kernel stand-in offers.
#include <cstdlib>

#include "nt/kernel.h"

#ifdef USE_C_HEAP
// Kept in a volatile so the optimiser cannot drop the heap calls.
static void* volatile g_block;
#endif

DRVEXPORT NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) {
    PVOID q = ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Test"));
    ExFreePool(q);
#ifdef USE_C_HEAP
    g_block = std::malloc(16);
    std::free(g_block);
#endif
    return STATUS_SUCCESS;
}
