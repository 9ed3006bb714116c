#include "hollin/miniport/src/handouts.h"

#include "hollin/miniport/src/otherstate.h"
#include "nt/mm.h"

namespace {

bool inside(ULONGLONG start, ULONGLONG length, ULONGLONG base, ULONGLONG size) {
    return length && start >= base && start - base <= size && length <= size - (start - base);
}

bool is_memory(ULONG kind) { return kind != ZAN_HANDOUT_MDL; }

ULONGLONG page_of(const ZAN_HANDOUT& h, ULONG offset) {
    return static_cast<ULONGLONG>(MmGetPhysicalAddress(h.pAddress + offset).QuadPart);
}

}  // namespace

PZAN_DEVICE_EXTENSION ZanHandoutOwner(PZAN_DEVICE_EXTENSION pExt) {
    return (pExt->ulDualViewActive && !pExt->ulDualViewPrimary && pExt->pPartner) ? pExt->pPartner : pExt;
}

PZAN_HANDOUT ZanHandOut(PZAN_DEVICE_EXTENSION pExt, ULONG kind, PVOID address, ULONG length, PVOID extra) {
    for (ZAN_HANDOUT& h : ZanOtherState(ZanHandoutOwner(pExt))->Handouts) {
        if (!h.ulKind) {
            h = {kind, static_cast<PUCHAR>(address), length, extra};
            return &h;
        }
    }
    return nullptr;
}

constexpr ULONG kHandleBase = 0x5A4E0000;

ULONG ZanHandoutHandle(PZAN_DEVICE_EXTENSION pExt, PZAN_HANDOUT entry) {
    return kHandleBase | static_cast<ULONG>(entry - ZanOtherState(ZanHandoutOwner(pExt))->Handouts);
}

PZAN_HANDOUT ZanHandoutOfHandle(PZAN_DEVICE_EXTENSION pExt, ULONG kind, ULONG handle) {
    ULONG index = handle - kHandleBase;
    if (index >= ZAN_HANDOUTS) return nullptr;
    PZAN_HANDOUT h = &ZanOtherState(ZanHandoutOwner(pExt))->Handouts[index];
    return h->ulKind == kind ? h : nullptr;
}

PZAN_HANDOUT ZanFindHandout(PZAN_DEVICE_EXTENSION pExt, ULONG kind, const VOID* address) {
    for (ZAN_HANDOUT& h : ZanOtherState(ZanHandoutOwner(pExt))->Handouts)
        if (h.ulKind == kind && h.pAddress == address && address) return &h;
    return nullptr;
}

VOID ZanTakeBack(PZAN_HANDOUT entry) { *entry = ZAN_HANDOUT{}; }

BOOLEAN ZanIsHandedOut(PZAN_DEVICE_EXTENSION pExt, const VOID* address, ULONG length, ULONG kinds) {
    auto a = reinterpret_cast<ULONG_PTR>(address);
    for (const ZAN_HANDOUT& h : ZanOtherState(ZanHandoutOwner(pExt))->Handouts)
        if (h.ulKind && is_memory(h.ulKind) && (kinds >> h.ulKind & 1) && inside(a, length, reinterpret_cast<ULONG_PTR>(h.pAddress), h.ulLength))
            return TRUE;
    return FALSE;
}

BOOLEAN ZanIsHandedOutPhysical(PZAN_DEVICE_EXTENSION pExt, ULONGLONG physical, ULONG length) {
    for (ULONG i = 0; i < pExt->ulRangeCount; ++i) {
        const VIDEO_ACCESS_RANGE& r = pExt->AccessRanges[i];
        if (!r.RangeInIoSpace && inside(physical, length, static_cast<ULONGLONG>(r.RangeStart.QuadPart), r.RangeLength))
            return TRUE;
    }
    // Pool pages need not be physically contiguous: the range must run over pages that are.
    for (const ZAN_HANDOUT& h : ZanOtherState(ZanHandoutOwner(pExt))->Handouts) {
        if (h.ulKind != ZAN_HANDOUT_POOL && h.ulKind != ZAN_HANDOUT_SHARED) continue;
        for (ULONG first = 0; first < h.ulLength; first += PAGE_SIZE) {
            ULONGLONG base = page_of(h, first);
            if (!base || !inside(physical, 1, base, PAGE_SIZE)) continue;
            ULONGLONG end = physical + length;
            ULONG offset = first;
            for (ULONGLONG next = base + PAGE_SIZE; next < end; next += PAGE_SIZE) {
                offset += PAGE_SIZE;
                if (offset >= h.ulLength || page_of(h, offset) != next) return FALSE;
            }
            return length != 0 && end > physical;
        }
    }
    return FALSE;
}
