// Tagged pool. Every block is tracked by tag, so tests see leaks, wrong frees and can inject failures.
#pragma once

#include "nt/types.h"

typedef enum _POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    DontUseThisType = 3,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolCacheAlignedMustS = 6,
} POOL_TYPE;

extern "C" {
PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
PVOID NTAPI ExAllocatePool(POOL_TYPE type, SIZE_T bytes);
VOID NTAPI ExFreePool(PVOID block);
VOID NTAPI ExFreePoolWithTag(PVOID block, ULONG tag);
}
