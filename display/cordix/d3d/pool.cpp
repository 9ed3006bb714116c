// Fixed-size object pools: items are cut from zeroed 4-KB chunks and never move, so records that
// point at them stay valid until the pool goes.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// Hands out equal-sized items and keeps the ones in use on an ordered, doubly linked live list.
// Two link words behind each item's payload serve both the free list and the live list, so an item
// can be on only one of them at a time. A caller allocates, links, later unlinks and only then
// frees; allocating and freeing never touch the live list.
constexpr ULONG kChunk = 4096;

BYTE*& rNext(const D3DPOOL* p, BYTE* item) { return *reinterpret_cast<BYTE**>(item + p->cjItem); }
BYTE*& rPrev(const D3DPOOL* p, BYTE* item) { return *reinterpret_cast<BYTE**>(item + p->cjItem + sizeof(BYTE*)); }

BOOL bGrow(D3DPOOL* p) {
    if (p->cjItem + 2 * sizeof(BYTE*) > kChunk) return FALSE;
    // The chunk table gains four slots whenever its count reaches a multiple of four, which also
    // covers the first call, when apChunks is still null.
    if (p->cChunks % 4 == 0) {
        auto** a = static_cast<BYTE**>(pDdHslSharedMemCalloc((p->cChunks + 4) * sizeof(BYTE*)));
        if (!a) return FALSE;
        if (p->apChunks) std::memcpy(a, p->apChunks, p->cChunks * sizeof(BYTE*));
        bDdHslSharedMemFree(p->apChunks);
        p->apChunks = a;
    }
    auto* chunk = static_cast<BYTE*>(pDdHslSharedMemCalloc(kChunk));
    if (!chunk) return FALSE;
    p->apChunks[p->cChunks++] = chunk;
    // A 24-byte item with two 8-byte links takes 40 bytes, so one chunk yields 102 items and its
    // last 16 bytes go unused.
    const ULONG cjWhole = p->cjItem + 2 * sizeof(BYTE*), n = kChunk / cjWhole;
    for (ULONG i = 0; i < n; ++i) {
        BYTE* item = chunk + i * cjWhole;
        rNext(p, item) = p->pFreeHead;
        p->pFreeHead = item;
    }
    p->cTotal += n, p->cFree += n;
    return TRUE;
}

}  // namespace

VOID vPoolInit(D3DPOOL* p, ULONG cjItem) {
    std::memset(p, 0, sizeof *p);
    p->cjItem = (cjItem + 3) & ~3u;
}

PVOID pPoolAlloc(D3DPOOL* p) {
    if (!p->pFreeHead && !bGrow(p)) return nullptr;
    BYTE* item = p->pFreeHead;
    p->pFreeHead = rNext(p, item);
    rNext(p, item) = rPrev(p, item) = nullptr;
    --p->cFree;
    return item;
}

VOID vPoolFree(D3DPOOL* p, PVOID pv) {
    auto* item = static_cast<BYTE*>(pv);
    // Cleared here so that pPoolAlloc can hand out zeroed items without clearing the payload
    // itself.
    std::memset(item, 0, p->cjItem);
    rPrev(p, item) = nullptr;
    rNext(p, item) = p->pFreeHead;
    p->pFreeHead = item;
    ++p->cFree;
}

VOID vPoolLink(D3DPOOL* p, PVOID pv, PVOID pvAfter) {
    auto* item = static_cast<BYTE*>(pv);
    auto* after = static_cast<BYTE*>(pvAfter);
    if (!p->pLiveHead) {
        rNext(p, item) = rPrev(p, item) = nullptr;
        p->pLiveHead = p->pLiveTail = item;
    } else if (!after) {
        rPrev(p, item) = nullptr;
        rNext(p, item) = p->pLiveHead;
        rPrev(p, p->pLiveHead) = item;
        p->pLiveHead = item;
    } else {
        rPrev(p, item) = after;
        rNext(p, item) = rNext(p, after);
        if (rNext(p, after)) rPrev(p, rNext(p, after)) = item;
        else p->pLiveTail = item;
        rNext(p, after) = item;
    }
    ++p->cLive;
}

// The item must be on the live list: with both links null it is taken for the sole member, and
// head and tail become null.
VOID vPoolUnlink(D3DPOOL* p, PVOID pv) {
    auto* item = static_cast<BYTE*>(pv);
    BYTE* next = rNext(p, item);
    BYTE* prev = rPrev(p, item);
    if (prev) rNext(p, prev) = next;
    else p->pLiveHead = next;
    if (next) rPrev(p, next) = prev;
    else p->pLiveTail = prev;
    rNext(p, item) = rPrev(p, item) = nullptr;
    --p->cLive;
}

// Null starts the walk at the head. Fetch an item's successor before unlinking it, as unlinking
// clears its links.
PVOID pPoolNext(const D3DPOOL* p, PVOID pv) { return pv ? rNext(p, static_cast<BYTE*>(pv)) : p->pLiveHead; }

VOID vPoolDestroy(D3DPOOL* p) {
    for (ULONG i = 0; i < p->cChunks; ++i) bDdHslSharedMemFree(p->apChunks[i]);
    bDdHslSharedMemFree(p->apChunks);
    std::memset(p, 0, sizeof *p);
}
