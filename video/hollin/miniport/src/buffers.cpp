/*
 * Allocates and frees memory for the chip and tracks it in a linked list of records.
 * ZanAllocBuffer and ZanFreeBuffer choose the AGP or the PCI pair from bit 0 of ulFlags; the pair
 * fills in the addresses and links the record, or releases the memory and unlinks it. The list and
 * the DMA adapter are reached through the extension that owner() returns. A record must stay in
 * place, with its size and ulFlags unchanged, from allocation to free, because the free rebuilds
 * its arguments from them.
 */
#include "hollin/miniport/src/buffers.h"

#include <cstring>

#include "hollin/miniport/src/otherstate.h"
#include "videoport/services.h"

namespace {

constexpr ULONG kPage = 4096;

PZAN_DEVICE_EXTENSION owner(PZAN_DEVICE_EXTENSION x) { return ZanHandoutOwner(x); }

// The port's AGP routines as HwInitialize kept them.
struct AgpRoutines {
    // Filled by memcpy from aulAgpServices, so the members must keep the order and size in which
    // that array holds the pointers.
    PAGP_RESERVE_PHYSICAL ReservePhysical;
    PAGP_RELEASE_PHYSICAL ReleasePhysical;
    PAGP_COMMIT_PHYSICAL CommitPhysical;
    PAGP_FREE_PHYSICAL FreePhysical;
    PAGP_RESERVE_VIRTUAL ReserveVirtual;
    PAGP_RELEASE_VIRTUAL ReleaseVirtual;
    PAGP_COMMIT_VIRTUAL CommitVirtual;
    PAGP_FREE_VIRTUAL FreeVirtual;
};

bool agp_routines(PZAN_DEVICE_EXTENSION x, AgpRoutines* r) {
    if (!x->ucAgpAvailable) return false;
    static_assert(sizeof(AgpRoutines) <= sizeof x->aulAgpServices);
    memcpy(r, x->aulAgpServices, sizeof *r);
    return true;
}

void link(PZAN_DEVICE_EXTENSION x, PZAN_BUFFER b) {
    PZAN_OTHER_STATE o = ZanOtherState(x);
    b->pPrev = nullptr;
    // New records go to the head, so a search meets the newest first.
    b->pNext = o->pBuffers;
    if (o->pBuffers) o->pBuffers->pPrev = b;
    o->pBuffers = b;
}

void unlink(PZAN_DEVICE_EXTENSION x, PZAN_BUFFER b) {
    PZAN_OTHER_STATE o = ZanOtherState(x);
    // The head moves only when this record is the head, so unlinking a zeroed record that was not
    // linked leaves the list as it was.
    if (b->pPrev) b->pPrev->pNext = b->pNext;
    else if (o->pBuffers == b) o->pBuffers = b->pNext;
    if (b->pNext) b->pNext->pPrev = b->pPrev;
    b->pPrev = b->pNext = nullptr;
}

// A made buffer: its addresses kept in the record, which goes to the head of the list.
BOOLEAN accept(PZAN_DEVICE_EXTENSION x, PZAN_BUFFER b, PVOID linear, ULONG physical) {
    b->pvLin = linear;
    b->ulPhys = physical;
    ZanPrint(Info, "                       -pvLin: 0x%08X, -ulPhys: 0x%08X\n",
             static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(linear)), physical);
    link(x, b);
    return TRUE;
}

}  // namespace

BOOLEAN NTMem_AllocBufferAGP(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER b) {
    PZAN_DEVICE_EXTENSION x = owner(pExt);
    AgpRoutines agp;
    if (!agp_routines(x, &agp)) {
        ZanPrint(Error, "NTMem_AllocBufferAGP(): AGP Services are unavailable\n");
        return FALSE;
    }
    ZanPrint(Info, "NTMem_AllocBufferAGP(): Allocating buffer in AGP, size=%d(pages), ulFlags=0x%08X\n", b->size, b->ulFlags);
    PVOID physical_context = nullptr, virtual_context = nullptr;
    VIDEO_PORT_CACHE_TYPE caching = (b->ulFlags & ZAN_BUFFER_UNCACHED) ? VpNonCached : VpWriteCombined;
    // The order is fixed: reserve and commit the physical range, then reserve and commit a virtual
    // range over it. Each later failure branch takes back the steps before it in reverse, and the
    // record stays out of the list.
    PHYSICAL_ADDRESS physical = agp.ReservePhysical(x, b->size, caching, &physical_context);
    if (!physical.QuadPart) {
        ZanPrint(Error, "NTMem_AllocBufferAGP(): AgpReservePhysical() failed\n");
        return FALSE;
    }
    if (!agp.CommitPhysical(x, physical_context, b->size, 0)) {
        ZanPrint(Error, "NTMem_AllocBufferAGP(): AgpCommitPhysical() failed\n");
        agp.ReleasePhysical(x, physical_context);
        return FALSE;
    }
    agp.ReserveVirtual(x, nullptr, physical_context, &virtual_context);
    // Success is judged by the context the call fills in, not by its return value.
    if (!virtual_context) {
        ZanPrint(Error, "NTMem_AllocBufferAGP(): AgpReserveVirtual() failed\n");
        agp.FreePhysical(x, physical_context, b->size, 0);
        agp.ReleasePhysical(x, physical_context);
        return FALSE;
    }
    PVOID linear = agp.CommitVirtual(x, virtual_context, b->size, 0);
    if (!linear) {
        ZanPrint(Error, "NTMem_AllocBufferAGP(): AgpCommitVirtual() failed\n");
        agp.ReleaseVirtual(x, virtual_context);
        agp.FreePhysical(x, physical_context, b->size, 0);
        agp.ReleasePhysical(x, physical_context);
        return FALSE;
    }
    // Kept because the free needs both contexts to name the ranges.
    b->pvPhysicalContext = physical_context;
    b->pvVirtualContext = virtual_context;
    return accept(x, b, linear, physical.LowPart);
}

VOID NTMem_FreeBufferAGP(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER b) {
    PZAN_DEVICE_EXTENSION x = owner(pExt);
    AgpRoutines agp;
    if (!agp_routines(x, &agp)) {
        ZanPrint(Error, "NTMem_FreeBufferAGP(): AGP Services are unavailable\n");
        return;
    }
    ZanPrint(Info, "NTMem_FreeBufferAGP(): Freeing buffer in AGP, pvLin: 0x%08X\n",
          static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(b->pvLin)));
    // Reverse of the allocation: the mapping goes before the physical pages under it.
    agp.FreeVirtual(x, b->pvVirtualContext, b->size, 0);
    agp.ReleaseVirtual(x, b->pvVirtualContext);
    agp.FreePhysical(x, b->pvPhysicalContext, b->size, 0);
    agp.ReleasePhysical(x, b->pvPhysicalContext);
    unlink(x, b);
}

BOOLEAN NTMem_AllocBufferPCI(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER b) {
    PZAN_DEVICE_EXTENSION x = owner(pExt);
    PZAN_OTHER_STATE o = ZanOtherState(x);
    b->pvPhysicalContext = b->pvVirtualContext = nullptr;
    ZanPrint(Info, "NTMem_AllocBufferPCI(): Allocating buffer in PCI, size=%d(pages), ulFlags=0x%08X\n", b->size, b->ulFlags);
    // Made for the first PCI buffer and kept in the owner's state; later buffers and their release
    // use the same adapter.
    if (!o->pDmaAdapter) {
        VP_DEVICE_DESCRIPTION d{TRUE, TRUE, FALSE, 0x80000000};
        o->pDmaAdapter = VideoPortGetDmaAdapter(x, &d);
        if (!o->pDmaAdapter) {
            ZanPrint(Error, "NTMem_AllocBufferPCI(): Can't create DMA Adapter object.\n");
            return FALSE;
        }
    }
    PHYSICAL_ADDRESS logical{};
    PVOID linear = VideoPortAllocateCommonBuffer(x, o->pDmaAdapter, b->size * kPage, &logical,
                                                 !(b->ulFlags & ZAN_BUFFER_UNCACHED), nullptr);
    if (!linear) {
        ZanPrint(Error, "NTMem_AllocBufferPCI(): Can't allocate common buffer\n");
        return FALSE;
    }
    return accept(x, b, linear, logical.LowPart);
}

VOID NTMem_FreeBufferPCI(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER b) {
    PZAN_DEVICE_EXTENSION x = owner(pExt);
    PHYSICAL_ADDRESS logical{};
    logical.LowPart = b->ulPhys;
    ZanPrint(Info, "NTMem_FreeBufferPCI(): Freeing buffer in PCI, pvLin: 0x%08X\n",
          static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(b->pvLin)));
    // The size, logical address and cache choice are rebuilt from the record so that they match
    // the ones used at allocation.
    VideoPortReleaseCommonBuffer(x, ZanOtherState(x)->pDmaAdapter, b->size * kPage, logical, b->pvLin,
                                 !(b->ulFlags & ZAN_BUFFER_UNCACHED));
    unlink(x, b);
}

BOOLEAN ZanAllocBuffer(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER b) {
    return (b->ulFlags & ZAN_BUFFER_AGP) ? NTMem_AllocBufferAGP(pExt, b) : NTMem_AllocBufferPCI(pExt, b);
}

VOID ZanFreeBuffer(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER b) {
    if (b->ulFlags & ZAN_BUFFER_AGP) NTMem_FreeBufferAGP(pExt, b);
    else NTMem_FreeBufferPCI(pExt, b);
}

PZAN_BUFFER ZanFindBuffer(PZAN_DEVICE_EXTENSION pExt, const VOID* address) {
    // Matches the start address; a pointer into the middle of a buffer finds nothing.
    for (PZAN_BUFFER b = ZanOtherState(owner(pExt))->pBuffers; b; b = b->pNext)
        if (b->pvLin == address) return b;
    return nullptr;
}
