// Table 1: the operating-system services. Each applies the guard and reaches the host through the
// miniport's record (pOSHost): PCI configuration, the two apertures, the stall and the registry.
#include "hollin/hal/src/internal.h"
#include "nt/hal.h"

namespace {

PHALOSHOST host(PHALBOARD b) { return b->pOSHost; }

using PciTransfer = ULONG (*)(PVOID context, ULONG offset, PVOID buffer, ULONG length);

// A configuration transfer that moves fewer bytes than asked reports the service's own code.
ULONG pci_transfer(PHALBOARD b, PciTransfer transfer, ULONG offset, PVOID value, ULONG length, ULONG code) {
    // The callers fetch the transfer function from pOSHost before this guard runs, so the host
    // record must be in place before any PCI service is used.
    HAL_GUARD(b);
    if (transfer(host(b)->pContext, offset, value, length) < length) {
        return hal::report(b, code);
    }
    return b->ulStatus;
}

ULONG OSReadPciConfigByte(PHALBOARD b, ULONG offset, PUCHAR value) {
    return pci_transfer(b, host(b)->pfnGetPciData, offset, value, 1, 0x90007301);
}
ULONG OSReadPciConfigDword(PHALBOARD b, ULONG offset, PULONG value) {
    return pci_transfer(b, host(b)->pfnGetPciData, offset, value, 4, 0x90008301);
}
ULONG OSWritePciConfigByte(PHALBOARD b, ULONG offset, UCHAR value) {
    // The transfer takes a buffer for both directions, so the write services pass the address of
    // their own copy of the value.
    return pci_transfer(b, host(b)->pfnSetPciData, offset, &value, 1, 0x90009301);
}
ULONG OSWritePciConfigDword(PHALBOARD b, ULONG offset, ULONG value) {
    return pci_transfer(b, host(b)->pfnSetPciData, offset, &value, 4, 0x9000A301);
}

// Maps the access range starting at `address` once; the base is cached per range.
ULONG map_aperture(PHALBOARD b, ULONG address, ULONG length, PUCHAR* current, ULONG code) {
    HAL_GUARD(b);
    PHALOSHOST h = host(b);
    // A negative index or one past the table means that the host knows no range at this address.
    // Neither the cache nor the current base is changed then.
    LONG index = h->pfnFindAccessRange(h->pContext, address);
    if (index < 0 || index >= HAL_ACCESS_RANGES) {
        return hal::report(b, 0x90058130);
    }
    // A range that is already mapped ends here, so the length of a repeated call has no effect.
    if (h->apMappedBase[index]) {
        return b->ulStatus;
    }
    PUCHAR base = h->pfnMapAccessRange(h->pContext, index, length);
    // A failed mapping stores null in both places. The slot then still reads as unmapped, and a
    // later call can try again.
    h->apMappedBase[index] = base;
    *current = base;
    if (!base) {
        return hal::report(b, code);
    }
    return b->ulStatus;
}

// Undoes map_aperture by looking the range up again from its address. The current base is cleared
// even when no range is found, and unmapping twice does nothing the second time.
ULONG unmap_aperture(PHALBOARD b, ULONG address, PUCHAR* current) {
    HAL_GUARD(b);
    PHALOSHOST h = host(b);
    LONG index = h->pfnFindAccessRange(h->pContext, address);
    if (index >= 0 && index < HAL_ACCESS_RANGES) {
        if (h->apMappedBase[index]) {
            h->pfnFreeAccessRange(h->pContext, index, h->apMappedBase[index]);
        }
        h->apMappedBase[index] = nullptr;
    }
    *current = nullptr;
    return b->ulStatus;
}

ULONG OSMapRegisterAperture(PHALBOARD b, ULONG address, ULONG length) {
    return map_aperture(b, address, length, &host(b)->pRegisterBase, 0x9000B180);
}
// Takes the address from the board record, so that field must still hold the mapped address when
// this is called.
ULONG OSUnmapRegisterAperture(PHALBOARD b) { return unmap_aperture(b, b->ulRegApertureAddr, &host(b)->pRegisterBase); }
ULONG OSMapFrameBufferAperture(PHALBOARD b, ULONG address, ULONG length) {
    return map_aperture(b, address, length, &host(b)->pFrameBufferBase, 0x9000F180);
}
ULONG OSUnmapFrameBufferAperture(PHALBOARD b) {
    return unmap_aperture(b, b->ulFbApertureAddr, &host(b)->pFrameBufferBase);
}

// Byte access to either aperture.
ULONG read_byte(PHALBOARD b, PUCHAR base, ULONG offset, PUCHAR value) {
    HAL_GUARD(b);
    *value = READ_REGISTER_UCHAR(base + offset);
    return b->ulStatus;
}
ULONG write_byte(PHALBOARD b, PUCHAR base, ULONG offset, UCHAR value) {
    HAL_GUARD(b);
    WRITE_REGISTER_UCHAR(base + offset, value);
    return b->ulStatus;
}

ULONG OSReadRegisterByte(PHALBOARD b, ULONG offset, PUCHAR value) {
    return read_byte(b, host(b)->pRegisterBase, offset, value);
}
ULONG OSReadRegisterDword(PHALBOARD b, ULONG offset, PULONG value) {
    // The offset counts bytes: it is added to the byte pointer before the cast to a dword pointer.
    HAL_GUARD(b);
    *value = READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(host(b)->pRegisterBase + offset));
    return b->ulStatus;
}
ULONG OSWriteRegisterByte(PHALBOARD b, ULONG offset, UCHAR value) {
    return write_byte(b, host(b)->pRegisterBase, offset, value);
}
ULONG OSWriteRegisterDword(PHALBOARD b, ULONG offset, ULONG value) {
    HAL_GUARD(b);
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(host(b)->pRegisterBase + offset), value);
    return b->ulStatus;
}

// The frame buffer is reached a byte at a time, a dword least significant byte first.
ULONG OSReadFrameBufferByte(PHALBOARD b, ULONG offset, PUCHAR value) {
    return read_byte(b, host(b)->pFrameBufferBase, offset, value);
}
ULONG OSReadFrameBufferDword(PHALBOARD b, ULONG offset, PULONG value) {
    HAL_GUARD(b);
    ULONG v = 0;
    for (ULONG i = 0; i < 4; ++i) {
        // Widening to ULONG before the shift keeps the top byte out of the sign bit of an int.
        // Bytes 0x78, 0x56, 0x34, 0x12 come back as 0x12345678.
        v |= static_cast<ULONG>(READ_REGISTER_UCHAR(host(b)->pFrameBufferBase + offset + i)) << (8 * i);
    }
    *value = v;
    return b->ulStatus;
}
ULONG OSWriteFrameBufferByte(PHALBOARD b, ULONG offset, UCHAR value) {
    return write_byte(b, host(b)->pFrameBufferBase, offset, value);
}
ULONG OSWriteFrameBufferDword(PHALBOARD b, ULONG offset, ULONG value) {
    HAL_GUARD(b);
    for (ULONG i = 0; i < 4; ++i) {
        // The cast keeps the low eight bits of each shift: 0x12345678 is written as 0x78 at
        // offset, then 0x56, 0x34 and 0x12.
        WRITE_REGISTER_UCHAR(host(b)->pFrameBufferBase + offset + i, static_cast<UCHAR>(value >> (8 * i)));
    }
    return b->ulStatus;
}

// Fills the table slots that offer no service. A call does nothing but report the code given to
// that slot.
template <ULONG Code>
ULONG OSReserved(PHALBOARD b) {
    HAL_GUARD(b);
    return hal::report(b, Code);
}

ULONG OSStallExecution(PHALBOARD b, ULONG microseconds) {
    HAL_GUARD(b);
    host(b)->pfnStallExecution(host(b)->pContext, microseconds);
    return b->ulStatus;
}

ULONG OSGetEdidOverride(PHALBOARD b, PUCHAR edid, ULONG index) {
    HAL_GUARD(b);
    // Index 0 reads the first override and every other index the second. The buffer must have room
    // for 256 bytes, twice the size of a base EDID block.
    PCWSTR name = index == 0 ? u"Monitor.EdidOverride0" : u"Monitor.EdidOverride1";
    PHALOSHOST h = host(b);
    // A host may leave this callback null; that counts the same as a registry value that is not
    // there.
    if (!h->pfnReadDeviceBinary || !h->pfnReadDeviceBinary(h->pContext, name, edid, 256)) {
        return hal::report(b, 0xA00180E0);
    }
    return b->ulStatus;
}

}  // namespace

ULONG OSReadStraps(PHALBOARD b, PULONG pStraps) {
    HAL_GUARD(b);
    if (!pStraps) {
        return hal::report(b, 0x9001B230);
    }
    ULONG device = hal::device_id(b);
    // Only these three devices can take their straps from configuration space. The product id
    // field is bits 7-5 for two of them and bits 15-8 for 0x7B47, and a field of 5 keeps the
    // default. Product id 0xA0 on 0x7B3E has 5 there, so it gets 128.
    bool fromConfig = (device == 0x7B3E && ((b->ulProductID >> 5) & 7) != 5) ||
                      (device == 0x7B47 && ((b->ulProductID >> 8) & 0xFF) != 5) ||
                      (device == 0x7B5B && ((b->ulProductID >> 5) & 7) != 5);
    ULONG straps = 128;
    if (fromConfig) {
        // Indexed by the low three bits of configuration dword 0xF4: a 2 or 3 there gives 192, and
        // 4 to 7 all give 224.
        static const ULONG kStraps[8] = {128, 160, 192, 192, 224, 224, 224, 224};
        straps = kStraps[hal::pci_rd(b, 0xF4) & 7];
    }
    *pStraps = straps;
    return b->ulStatus;
}

ULONG OSCallInt10(PHALBOARD pBoard, ULONG registers[6]) {
    HAL_GUARD(pBoard);
    PHALOSHOST h = host(pBoard);
    // The callback is optional. A host without it and a call that fails both end in the same code.
    if (!h->pfnCallInt10 || !h->pfnCallInt10(h->pContext, registers)) {
        return hal::report(pBoard, 0x900010E0);
    }
    return pBoard->ulStatus;
}

// The entries are matched to the slots of HALOSSERVICES by position alone. Several services share
// a signature, such as the register and frame-buffer reads, so a swapped pair would still compile
// and reach the wrong aperture.
HALOSSERVICES HALOSServicesTbl = {
    OSReadPciConfigByte,     OSReadPciConfigDword,       OSWritePciConfigByte,     OSWritePciConfigDword,
    OSMapRegisterAperture,   OSUnmapRegisterAperture,    OSReadRegisterByte,       OSReadRegisterDword,
    OSWriteRegisterByte,     OSWriteRegisterDword,       OSMapFrameBufferAperture, OSUnmapFrameBufferAperture,
    OSReadFrameBufferByte,   OSReadFrameBufferDword,     OSWriteFrameBufferByte,   OSWriteFrameBufferDword,
    OSReserved<0x900010E0>,  OSReserved<0x9000B180>,     OSReserved<0x901200E0>,   OSReserved<0x901300E0>,
    OSReserved<0x901400E0>,  OSReserved<0x901500E0>,     OSStallExecution,         OSReadPInSWithBackup,
    OSGetEdidOverride,       OSReadStraps,               OSTrace,
};
