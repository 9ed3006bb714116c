#include "sharedcore/hardware.h"

#include <cstring>
#include <initializer_list>

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"

namespace {

constexpr FLONG kMapped = 0x20;
constexpr FLONG kNoSecondary = 0x20000;
constexpr FLONG kNoAgp = 0xF00000;

BOOL bSecondary(const HARDWAREMAP& map) { return !(*map.pflDisable2 & kNoSecondary); }

// A reply without a register window is refused: the driver would write through a null address.
BOOL bMapRegisters(HANDLE hDriver, const CONTROLLERMAP& c, DWORD code) {
    VIDEO_PUBLIC_ACCESS_RANGES ar[4] = {};  // a 48-byte reply; the second entry holds the registers
    if (!bMiniportRequest(hDriver, code, nullptr, 0, ar, sizeof ar) || !ar[1].VirtualAddress) return FALSE;
    CDX_ASSERT(ar[0].VirtualAddress == nullptr, "bEnableHardware - MMIO is non NULL!");
    *c.ppjRegisters = static_cast<BYTE*>(ar[1].VirtualAddress);
    *c.pflHw |= kMapped;
    return TRUE;
}

BOOL bMapVideoMemory(HANDLE hDriver, const CONTROLLERMAP& c, DWORD code) {
    ULONG ulZero = 0;
    VIDEO_MEMORY_INFORMATION vmi = {};
    if (!bMiniportRequest(hDriver, code, &ulZero, sizeof ulZero, &vmi, sizeof vmi)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableHardware - failed to map video memory");
        return FALSE;
    }
    *c.ppjVideoMemory = static_cast<BYTE*>(vmi.VideoRamBase);
    *c.pcjVideoMemory = vmi.VideoRamLength;
    return TRUE;
}

VOID vUnmapController(HANDLE hDriver, const CONTROLLERMAP& c) {
    if (*c.ppjVideoMemory) {
        PVOID pv = *c.ppjVideoMemory;
        bMiniportRequest(hDriver, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &pv, sizeof pv, nullptr, 0);
    }
    *c.pflHw &= ~kMapped;
    if (*c.ppjRegisters) {
        ULONG aul[2] = {0, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(*c.ppjRegisters))};
        bMiniportRequest(hDriver, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, aul, sizeof aul, nullptr, 0);
    }
}

}  // namespace

BOOL bMapHardware(const HARDWAREMAP& map) {
    const CONTROLLERMAP &c0 = map.aCtrl[0], &c1 = map.aCtrl[1];
    for (const CONTROLLERMAP* pc : {&c0, &c1}) {
        CDX_ASSERT(!*pc->ppjRegisters, pc == &c0 ? "bEnableHardware - MMR1 is not null!" : "bEnableHardware - MMR2 is not null!");
        CDX_ASSERT(!*pc->ppjVideoMemory, "bEnableHardware - Video memory pointer 2 is not null!");
    }
    HANDLE hDriver = map.hDriver;
    if (!bMapRegisters(hDriver, c0, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableHardware - unable to query public acces ranges");
        return FALSE;
    }
    if (bSecondary(map) && !bMapRegisters(hDriver, c1, IOCTL_KEL_QUERY_ACCESS_RANGES_2)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableHardware - unable to query secondary public acces ranges");
        *map.pflDisable2 |= kNoSecondary;
    }
    if (!bMapVideoMemory(hDriver, c0, IOCTL_KEL_MAP_VIDEO_MEMORY)) return FALSE;
    if (bSecondary(map) && !bMapVideoMemory(hDriver, c1, IOCTL_KEL_MAP_VIDEO_MEMORY_2)) *map.pflDisable2 |= kNoSecondary;
    ULONG agp[6] = {};
    if (bMiniportRequest(hDriver, IOCTL_KEL_GET_AGP_INFO, nullptr, 0, agp, sizeof agp)) {
        *map.pulAgpEngineBase = agp[0];
        *map.pulAgpWord = agp[1];
        *map.pulAgpHeapStart = agp[0] + agp[3];
        *map.pcjAgpHeap = agp[4];
    } else {
        *map.pflDisable |= kNoAgp;
    }
    vDefinePM4AddressSpace(hDriver, map.pulAddressSpace);
    return TRUE;
}

VOID vUnmapHardware(const HARDWAREMAP& map) {
    for (const CONTROLLERMAP& c : map.aCtrl) vUnmapController(map.hDriver, c);
}

VOID vDefinePM4AddressSpace(HANDLE hDriver, ULONG* pul) {
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_ADDRESS_SPACE, nullptr, 0, pul, 4 * sizeof(ULONG))) {
        vDebugPrint(DA_CORE | DL_DECISION, "vDefinePM4AddressSpace - failed to obtain internal address space.");
        std::memset(pul, 0, 4 * sizeof(ULONG));
    }
}
