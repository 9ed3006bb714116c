// Configuration-space accessors, the AGP bridge scan and the chip's AGP capabilities.
#include "hollin/hal/tables.h"
#include "hollin/miniport/src/agp.h"
#include "nt/hal.h"

ZANPCIACCESS ZanAgpHost, ZanAgpBridge, ZanAgpAdapter;

namespace {

constexpr ULONG kCapabilityId = 2, kStatusCapabilities = 0x10, kBridgeClass = 6;

ULONG kernel_slot(ULONG_PTR location) { return PciSlot(location & 0x1F, (location >> 5) & 7); }

BOOLEAN transfer(const ZANPCIACCESS* a, ULONG offset, PVOID buffer, ULONG length, bool write) {
    if (!a || (length != 1 && length != 4)) return FALSE;
    switch (a->ulKind) {
    case ZAN_PCI_KERNEL: {
        ULONG bus = static_cast<ULONG>(a->ulLocation >> 8), slot = kernel_slot(a->ulLocation);
        ULONG moved = write ? HalSetBusDataByOffset(PCIConfiguration, bus, slot, buffer, offset, length)
                            : HalGetBusDataByOffset(PCIConfiguration, bus, slot, buffer, offset, length);
        return moved == length;
    }
    case ZAN_PCI_BOARD: {
        auto* b = reinterpret_cast<PHALBOARD>(a->ulLocation);
        const HALOSSERVICES* os = b->pOSServices;
        ULONG status;
        if (length == 1) {
            status = write ? os->OSWritePciConfigByte(b, offset, *static_cast<PUCHAR>(buffer))
                           : os->OSReadPciConfigByte(b, offset, static_cast<PUCHAR>(buffer));
        } else {
            status = write ? os->OSWritePciConfigDword(b, offset, *static_cast<PULONG>(buffer))
                           : os->OSReadPciConfigDword(b, offset, static_cast<PULONG>(buffer));
        }
        return !HALIsErrorHeld(status);
    }
    default:
        return FALSE;
    }
}

UCHAR byte_at(const ZANPCIACCESS* a, ULONG offset) {
    UCHAR v = 0;
    return ZanPciReadConfig(a, offset, &v, 1) ? v : 0;
}

}  // namespace

VOID ZanAgpInitAccessors(VOID) { ZanAgpHost = ZanAgpBridge = ZanAgpAdapter = ZANPCIACCESS{}; }

BOOLEAN ZanPciReadConfig(const ZANPCIACCESS* a, ULONG offset, PVOID buffer, ULONG length) {
    return transfer(a, offset, buffer, length, false);
}

BOOLEAN ZanPciWriteConfig(const ZANPCIACCESS* a, ULONG offset, const VOID* buffer, ULONG length) {
    ULONG copy = 0;
    if (length == 1) copy = *static_cast<const UCHAR*>(buffer);
    else if (length == 4) copy = *static_cast<const ULONG*>(buffer);
    return transfer(a, offset, &copy, length, true);
}

ULONG ZanPciFindAgpCapability(const ZANPCIACCESS* a) {
    if (!(byte_at(a, 0x06) & kStatusCapabilities)) return 0;
    // A list that loops or points into the header ends the walk.
    ULONG at = byte_at(a, 0x34) & ~3u;
    for (int n = 0; n < 48 && at >= 0x40; ++n) {
        if (byte_at(a, at) == kCapabilityId) return at;
        at = byte_at(a, at + 1) & ~3u;
    }
    return 0;
}

BOOLEAN ZanPciKernelAccessor(ULONG bus, ULONG device, ULONG function, PZANPCIACCESS a) {
    a->ulKind = ZAN_PCI_KERNEL;
    a->ulLocation = bus << 8 | function << 5 | device;
    a->ulAgpOffset = 0;
    if (!ZanPciReadConfig(a, 0, &a->ulId, 4)) a->ulId = 0xFFFFFFFF;
    return a->ulId != 0 && a->ulId != 0xFFFFFFFF;
}

BOOLEAN ZanAgpFindBridge(PZANPCIACCESS pBridge) {
    for (ULONG bus = 0; bus < 256; ++bus) {
        for (ULONG device = 0; device < 32; ++device) {
            ZANPCIACCESS a;
            if (!ZanPciKernelAccessor(bus, device, 0, &a)) continue;
            ULONG functions = (byte_at(&a, 0x0E) & 0x80) ? 8 : 1;
            for (ULONG function = 0; function < functions; ++function) {
                if (function && !ZanPciKernelAccessor(bus, device, function, &a)) continue;
                a.ulAgpOffset = ZanPciFindAgpCapability(&a);
                if (a.ulAgpOffset && byte_at(&a, 0x0B) == kBridgeClass) {
                    *pBridge = a;
                    return TRUE;
                }
            }
        }
    }
    return FALSE;
}

ULONG ZanAgpChipCaps(PHALBOARD b) {
    ULONG device = b->ulChipID >> 16, rev = b->ulChipRev;
    switch (device) {
    case 0x7B55:
    case 0x7B5B: return 0x1;
    case 0x7B3D:
    case 0x7B3E: return rev < 3 ? 0x6 : 0xA;
    case 0x7B47:
        if (rev < 0x80) return rev < 4 ? 0x30 : rev == 4 ? 0x70 : 0xB0;
        return rev < 0x82 ? 0x310 : 0x510;
    case 0x7B63: return 0x1000;
    default: return 0;
    }
}
