// The paging workaround for the ZR150 host chipset: the cache-disable bit of the paging entry that
// maps a page of the DMA buffer, for 32-bit paging without PAE.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/dma.h"
#include "nt/paging.h"

static const char STR_MODULENAME[] = "ZEB ZR150: ";
static const char STR_FILENAME[] = "zr150";

namespace {

constexpr ULONG kCacheDisable = 0x10;
constexpr ULONG kPageSize4M = 0x80;
constexpr SIZE_T kMapBytes = 16;

void SetBit(PULONG pEntry, bool bUncache) {
    if (bUncache)
        *pEntry |= kCacheDisable;
    else
        *pEntry &= ~kCacheDisable;
}

void Flush(ULONG ulCr3) {
    PlatWriteCr3(ulCr3);
    PlatWriteCr3(ulCr3);
    PlatWriteBackInvalidateCaches();
}

PULONG MapEntry(ULONG ulPhysical) {
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = ulPhysical;
    auto* p = static_cast<PULONG>(MmMapIoSpace(pa, kMapBytes, MmNonCached));
    if (!p) DERR("Temporary MmMapIoSpace() Failed");
    return p;
}

NTSTATUS ChangeCaching(PVOID pAddress, bool bUncache) {
    ULONG ulCr4 = PlatReadCr4();
    if (ulCr4 & CR4_PAE) {
        DERR("This system has a paging scheme that is UNSUPPORTED by the Workaround!");
        return STATUS_UNSUCCESSFUL;
    }
    ULONG ulAddress = (ULONG)(ULONG_PTR)pAddress;
    if (ulCr4 & CR4_PSE) {
        ULONG ulCr3 = PlatReadCr3();
        ULONG ulPde = (ulCr3 & 0xFFFFF000) + (ulAddress >> 22) * 4;
        PlatWriteCr3(ulCr3);
        PULONG pPde = MapEntry(ulPde);
        if (!pPde) return STATUS_UNSUCCESSFUL;
        if (*pPde & kPageSize4M) {
            SetBit(pPde, bUncache);
            Flush(ulCr3);
            DOUT(DBG_DMA, (bUncache ? "Uncache: 4MB paging detected for page at %8x"
                                    : "Cache: 4MB paging detected for page at %8x",
                           (unsigned)ulAddress));
            DebugLogWrite(0x20, ulAddress, 0, 1);
            MmUnmapIoSpace(pPde, kMapBytes);
            return STATUS_SUCCESS;
        }
        MmUnmapIoSpace(pPde, kMapBytes);
    }
    DOUT(DBG_DMA, (bUncache ? "Uncache: 4KB paging detected for page at %8x" : "Cache: 4KB paging detected for page at %8x",
                   (unsigned)ulAddress));
    DebugLogWrite(0x20, ulAddress, 0, 0);
    ULONG ulCr3 = PlatReadCr3();
    PlatWriteCr3(ulCr3);
    PULONG pPde = MapEntry((ulCr3 & 0xFFFFF000) + (ulAddress >> 22) * 4);
    if (!pPde) return STATUS_UNSUCCESSFUL;
    ULONG ulFrame = *pPde & 0xFFFFF000;
    MmUnmapIoSpace(pPde, kMapBytes);
    PULONG pPte = MapEntry(ulFrame + ((ulAddress >> 12) & 0x3FF) * 4);
    if (!pPte) return STATUS_UNSUCCESSFUL;
    SetBit(pPte, bUncache);
    Flush(ulCr3);
    MmUnmapIoSpace(pPte, kMapBytes);
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS UncacheBufferPages(PVOID pAddress) { return ChangeCaching(pAddress, true); }
NTSTATUS RecacheBufferPages(PVOID pAddress) { return ChangeCaching(pAddress, false); }
