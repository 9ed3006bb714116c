// A module for the module-rule tests. Built twice: as clean kernel code, and with a call into the C
// heap, which no kernel stand-in offers.
#include <cstdlib>

#include "nt/kernel.h"

DRVEXPORT NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) {
    PVOID q = ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Test"));
    ExFreePool(q);
#ifdef USE_C_HEAP
    std::free(std::malloc(16));
#endif
    return STATUS_SUCCESS;
}
