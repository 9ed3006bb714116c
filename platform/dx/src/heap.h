// The heap manager's record of one linear heap: its blocks in address order, each marked with who
// took it, so the runtime can tell the driver's blocks from its own surfaces.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "dx/ddraw.h"
#include "guarded.h"

struct _VMEMHEAP {
    struct Block {
        DWORD bytes;
        bool driver;  // taken through HeapVidMemAllocAligned
    };
    FLATPTR start, end;  // end: the last byte
    std::map<FLATPTR, Block> blocks;

    // First fit; 0 when nothing fits.
    FLATPTR allocate(DWORD bytes, DWORD align, bool driver);
    bool free(FLATPTR at);
    size_t bytes_in_use() const;
    size_t driver_blocks() const;
};

namespace plat::dx {

// The heap list handed to the driver's second information pass and the manager's heaps behind it.
// The driver keeps the list's address, so it lives as long as the runtime.
struct HeapSet {
    explicit HeapSet(size_t count) : list(count) {}
    GuardedArray<VIDEOMEMORY> list;
    std::vector<std::unique_ptr<VMEMHEAP>> heaps;  // by index in the list; null for a heap not kept
};

struct Heaps {
    std::vector<std::unique_ptr<HeapSet>> sets;  // the last is the current one
};

}  // namespace plat::dx
