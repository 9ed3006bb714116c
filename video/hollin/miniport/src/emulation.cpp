// The service calls the display driver's shared code makes to a kernel service module on another
// system, carried by a private request: a call block names the service and the caller's input
// and output blocks, which must lie in memory this driver handed out to the caller.
#include <cstring>

#include "hollin/miniport/src/buffers.h"
#include "hollin/miniport/src/handouts.h"
#include "nt/mm.h"

namespace {

// This bound also keeps pages * kPage within 32 bits: 4096 * 4096 is 16777216.
constexpr ULONG kMaxPages = 4096;  // 16 MB
constexpr ULONG kPage = 4096;

// One decoded call: the device extension plus the five words of the call block. The methods word()
// and answer() do no bounds checks, so they rely on ZanEmulatedCall having tested the block ranges
// and on check() having matched the lengths to the service.
struct Call {
    PZAN_DEVICE_EXTENSION x;
    ULONG service;
    PUCHAR in;
    ULONG in_length;
    PUCHAR out;
    ULONG out_length;

    // Word 0 of an input block is the signature, so a service's own arguments start at word 1.
    ULONG word(ULONG i) const {
        ULONG v;
        memcpy(&v, in + 4 * i, 4);
        return v;
    }
    void answer(ULONG i, ULONG v) const { memcpy(out + 4 * i, &v, 4); }
    // The sizes and the signature a service's blocks must have.
    bool check(ULONG in_size, ULONG out_size) const {
        // The output size is tested first, and a mismatch returns without writing, because an
        // output block of unexpected size can't be relied on to hold an answer.
        if (out_length != out_size) {
            ZanPrint(Error, "******* CVXD: ERROR ! Wrong size of OUTPUT buffer\n\r");
            return false;
        }
        // The length comparison comes before word(0), so the signature is read only from a block
        // known to have the service's input size.
        const char* error = in_length != in_size ? "******* CVXD: ERROR ! Wrong size of INPUT buffer\n\r"
                            : word(0) != ZAN_VXD_SIGNATURE ? "******* CVXD: ERROR ! Invalid INPUT buffer signature\n\r"
                                                           : nullptr;
        if (!error) return true;
        ZanPrint(Error, error);
        if (out && out_length >= 4) answer(0, 0);
        return false;
    }
};

// Serves the plain and the AGP allocation. The handout registered here is what lets the caller
// later place call blocks inside the buffer, map it again or free it. Each failure after the
// record exists undoes the earlier steps and ends in the same not-enough-memory answer.
VP_STATUS alloc_buffer(const Call& c, ULONG flags, bool retry_uncached, bool write_result) {
    ULONG pages = c.word(1);
    if (!pages || pages > kMaxPages) return ERROR_INVALID_PARAMETER;
    PVOID record = nullptr;
    if (VideoPortAllocateBuffer(c.x, sizeof(ZAN_BUFFER), &record) != NO_ERROR || !record) return ERROR_NOT_ENOUGH_MEMORY;
    auto* b = static_cast<PZAN_BUFFER>(record);
    memset(b, 0, sizeof *b);
    b->size = pages;
    b->ulFlags = flags;
    BOOLEAN ok = ZanAllocBuffer(c.x, b);
    // The second attempt reuses the same record and changes only the flags; the AGP service asks
    // for it, the plain one fails at once.
    if (!ok && retry_uncached) {
        b->ulFlags = flags | ZAN_BUFFER_UNCACHED;
        ok = ZanAllocBuffer(c.x, b);
    }
    if (ok && !ZanHandOut(c.x, ZAN_HANDOUT_SHARED, b->pvLin, pages * kPage)) {
        ZanFreeBuffer(c.x, b);
        ok = FALSE;
    }
    // The record is released only when no buffer came of it. After success it must stay allocated,
    // since free_buffer gets it back through ZanFindBuffer and releases it there.
    if (!ok) {
        VideoPortReleaseBuffer(c.x, record);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // The buffer's own first four bytes receive its physical address, in addition to output word
    // 2.
    memcpy(b->pvLin, &b->ulPhys, 4);
    // Service 13 passes false here, so its output word 0 keeps whatever the caller had in it.
    if (write_result) c.answer(0, 0);
    c.answer(1, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(b->pvLin)));
    c.answer(2, b->ulPhys);
    return NO_ERROR;
}

// Only the caller's own shared buffers are freed; the driver's reserved buffer is in the list too.
VP_STATUS free_buffer(const Call& c, const char* name, bool write_result) {
    auto* address = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(c.word(1)));
    // Two lookups must succeed: the handout shows that the address was given to the caller as a
    // shared buffer, and the buffer list supplies the record to free.
    PZAN_HANDOUT h = ZanFindHandout(c.x, ZAN_HANDOUT_SHARED, address);
    PZAN_BUFFER b = h ? ZanFindBuffer(c.x, address) : nullptr;
    if (!b) {
        ZanPrint(Error, "%s(): Can't find allocation information for address 0x%08X\n", name, c.word(1));
        return ERROR_INVALID_PARAMETER;
    }
    // The order matters: ZanFreeBuffer still needs the record, so the record is released after it,
    // and the handout entry is dropped last.
    ZanFreeBuffer(c.x, b);
    VideoPortReleaseBuffer(c.x, b);
    ZanTakeBack(h);
    if (write_result) c.answer(0, 0);
    return NO_ERROR;
}

// Gives the caller a second kernel mapping of memory it already holds, cached or write-combined
// according to word 3. The range must be nonpaged because MmBuildMdlForNonPagedPool describes the
// pages without locking them.
VP_STATUS map_memory(const Call& c) {
    auto* address = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(c.word(1)));
    ULONG length = c.word(2);
    if (!ZanIsHandedOut(c.x, address, length, ZAN_HANDOUT_NONPAGED)) return ERROR_INVALID_PARAMETER;
    PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, nullptr);
    if (!mdl) {
        ZanPrint(Error, "MapMemory failed (IoAllocateMdl call failed)\n\r");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    MmBuildMdlForNonPagedPool(mdl);
    PVOID mapped = MmMapLockedPagesSpecifyCache(mdl, KernelMode, c.word(3) ? MmCached : MmWriteCombined, nullptr, FALSE,
                                                HighPagePriority);
    // A null h covers both a failed mapping and a failed registration; the test of mapped below
    // tells whether there is a mapping to undo before the MDL is freed.
    PZAN_HANDOUT h = mapped ? ZanHandOut(c.x, ZAN_HANDOUT_MDL, mapped, length, mdl) : nullptr;
    if (!h) {
        if (mapped) MmUnmapLockedPages(mapped, mdl);
        ZanPrint(Error, "MapMemory failed (MmMapLockedPagesSpecifyCache call failed)\n\r");
        IoFreeMdl(mdl);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Success is 1 for mapping and unmapping, whereas the buffer services answer 0. The handle and
    // address go out in words 1 and 2, the positions where unmap_memory expects them back.
    c.answer(0, 1);
    c.answer(1, ZanHandoutHandle(c.x, h));
    c.answer(2, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(mapped)));
    return NO_ERROR;
}

VP_STATUS unmap_memory(const Call& c) {
    PZAN_HANDOUT h = ZanHandoutOfHandle(c.x, ZAN_HANDOUT_MDL, c.word(1));
    // Handle and address must belong to the same mapping, so a stale or mixed-up pair is refused
    // before anything is unmapped.
    if (!h || reinterpret_cast<ULONG_PTR>(h->pAddress) != c.word(2)) return ERROR_INVALID_PARAMETER;
    auto mdl = static_cast<PMDL>(h->pExtra);
    // The mapping goes before the MDL that describes it, and the handout last, because both
    // pointers come from it.
    MmUnmapLockedPages(h->pAddress, mdl);
    IoFreeMdl(mdl);
    ZanTakeBack(h);
    c.answer(0, 1);
    return NO_ERROR;
}

struct Service {
    ULONG code;
    const char* name;  // nullptr: prints nothing
    ULONG in_size, out_size;  // both 0: no blocks checked
};
// An entry with sizes also needs a case in the second switch of ZanEmulatedCall, or it would fall
// through to unmap_memory. An entry without sizes is answered by the first switch and never
// touches the caller's blocks.
constexpr Service kServices[] = {
    {1, nullptr, 16, 4},          {3, "AllocBuffer", 12, 12},   {4, "GetBuffer", 12, 8},
    {5, "FreeBuffer", 16, 4},     {6, "ResizeBuffer", 0, 0},    {7, "LockPages", 0, 0},
    {8, "UnlockPages", 0, 0},     {9, "SetTimeOut", 0, 0},      {10, "GetOpenCount", 0, 0},
    {11, "UseGART", 0, 0},        {12, "AllocGART", 0, 0},      {13, "AllocBufferGART", 12, 12},
    {14, "FreeBufferGART", 8, 4}, {15, "FreeGART", 0, 0},       {22, "TripleBuffering", 0, 0},
    {33, nullptr, 16, 12},        {34, nullptr, 12, 4},
};

}  // namespace

// Decodes the call block, looks up the service, tests the block ranges, then sizes and signature,
// and only then runs the service. The order keeps check() from reading memory that was not handed
// out.
VP_STATUS ZanEmulatedCall(PZAN_DEVICE_EXTENSION pExt, const VOID* in, ULONG in_length) {
    if (!in || in_length < 20) return ERROR_INVALID_PARAMETER;
    ULONG block[5];
    // The five words are copied once, so the addresses and lengths tested below are the same ones
    // the service uses.
    memcpy(block, in, sizeof block);
    Call c{pExt, block[0], reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(block[1])), block[2],
           reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(block[3])), block[4]};
    const Service* s = nullptr;
    for (const Service& e : kServices)
        if (e.code == c.service) s = &e;
    if (!s) return ERROR_INVALID_FUNCTION;
    if (s->name) ZanPrint(Info, "VxDemul: %s\n", s->name);
    if (!s->in_size) {
        switch (c.service) {
            case 11: case 12: case 15: return NO_ERROR;
            default: return ERROR_INVALID_FUNCTION;
        }
    }
    // The blocks are the caller's: they must lie in memory handed out to it, whatever the sizes say.
    if ((c.in_length && !ZanIsHandedOut(pExt, c.in, c.in_length)) ||
        (c.out_length && !ZanIsHandedOut(pExt, c.out, c.out_length))) {
        return ERROR_INVALID_PARAMETER;
    }
    // A zero-length block skipped the range test above, so its pointer is dropped before check()
    // can see it.
    if (!c.in_length) c.in = nullptr;
    if (!c.out_length) c.out = nullptr;
    if (!c.check(s->in_size, s->out_size)) return ERROR_INVALID_PARAMETER;
    switch (c.service) {
        case 1: case 4: c.answer(0, 0); return NO_ERROR;
        case 3: return alloc_buffer(c, 0, false, true);
        case 5: return free_buffer(c, "VxD_FreeBuffer", true);
        case 13: return alloc_buffer(c, ZAN_BUFFER_AGP, true, false);
        case 14: return free_buffer(c, "VxD_FreeBufferGART", false);
        case 33: return map_memory(c);
        default: return unmap_memory(c);  // 34
    }
}
