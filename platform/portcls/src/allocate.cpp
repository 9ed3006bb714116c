// The port class's allocation operator: tagged pool, zero-filled.
#include "portcls/unknown.h"

void* operator new(size_t size, POOL_TYPE pool, ULONG tag) noexcept {
    void* block = ExAllocatePoolWithTag(pool, size, tag);
    if (block) RtlZeroMemory(block, size);
    return block;
}

void* operator new(size_t size, POOL_TYPE pool) noexcept { return operator new(size, pool, MakePoolTag("PcNw")); }
